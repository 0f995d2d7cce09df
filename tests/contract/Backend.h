#pragma once
// One back-end under the driver contract: where its table lives, how it is
// made and read back without the engine, and the other user who holds and
// changes rows. Each back-end of the engine has one of these.

#include <memory>
#include <string>
#include <vector>

#include "platform/data/BuiltInDrivers.h"
#include "platform/data/Driver.h"
#include "platform/data/DriverParams.h"
#include "tests/support/Supplier.h"

namespace contract {

using testsupport::Supplier;

// The table's columns: Fornecedor (the key when keyed), CGC, Tipo.
struct Shape {
  const char* name;
  bool keyed;
  bool mixedCase;     // names stored exactly as "Cad_Fornecedores", "Fornecedor"; else folded
  bool extraColumns;  // columns of other types the cursor never presents
  // SQL only: keyed by an integer Id the cursor never presents, not by Fornecedor.
  bool surrogateKey = false;
  // SQL only: CGC is CHAR(n), padded with blanks, instead of VARCHAR(n).
  bool charCgc = false;
  // A column Nome between Fornecedor and CGC, as real tables have them
  // (Fornecedor, Nome, CGC, Tipo); extraColumns then adds only Codigo.
  bool nomeBetween = false;
};

inline constexpr int kCgcWidth = 20;

struct Traits {
  bool rowLocks = true;            // false: another user's write holds the whole database
  bool namesDifferInCase = false;  // two columns may differ only in letter case
  bool server = false;             // a connection that can be lost
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual Traits traits() const = 0;
  virtual std::string DriverName() const = 0;
  // The driver's parameter lines for this site; LOCK TIMEOUT is left to the caller.
  virtual std::vector<std::string> ParamLines() const = 0;
  platform::data::DriverParams Params() const { return platform::data::ParseDriverParams(ParamLines()); }
  // A connection with those parameters, as the engine makes it by DriverName.
  virtual std::unique_ptr<platform::data::DriverConnection> Connect(
      const platform::data::DriverParams& params) const {
    return platform::data::ConnectDriver(DriverName(), params);
  }

  // "Cad_Fornecedores" of that shape, holding `rows` in the order given.
  virtual void CreateTable(const Shape& shape, const std::vector<Supplier>& rows) = 0;
  // "Twins": columns Fornecedor, "CGC" and "cgc"; only when namesDifferInCase.
  virtual void CreateTwinColumns() {}
  // The stored rows by supplier code, CHAR padding dropped, read without the engine.
  virtual std::vector<Supplier> Stored() = 0;

  // Another user takes the row's lock and keeps it until Release.
  virtual void Hold(const std::string& fornecedor) = 0;
  virtual void Release() = 0;
  // Another user changes the row's CGC, for good.
  virtual void Change(const std::string& fornecedor, const std::string& cgc) = 0;
  // Ends every other connection to this site's database (servers only).
  virtual void CutOtherConnections() {}
  // Starts counting the writes that reach the table's rows (a trigger on its
  // updates), after CreateTable; false where the back-end has no triggers.
  virtual bool CountWrites() { return false; }
  virtual int Writes() { return -1; }
};

// No back-end, and why, when its test server was not started.
struct Made {
  std::unique_ptr<Backend> backend;
  std::string skipped;
};

Made MakeParadoxOurs();
Made MakeParadoxPxlib();
// Our writer's tables, the cursor holding two rows at most when batched: its
// flushes come inside a run's writes.
Made MakeParadoxHoldingTwoRows();
Made MakeFirebird();
Made MakePostgres();
Made MakeSqlite();

}  // namespace contract
