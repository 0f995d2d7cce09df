/*
 * Reads a Paradox table or its primary index through pxlib and copies the result into plain
 * structs and strings, which outlive the pxlib documents. Both readers go the same way: boot
 * pxlib, create a document whose error handler gathers messages, open the file, copy the header,
 * then the rows or index entries. Rows pass field by field through one decoder that turns raw
 * bytes into text, or into nullopt for a blank. A failed open or read becomes a runtime_error, and
 * the Doc destructors then release what was opened.
 */
#include "tests/support/Pxlib.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

// pxlib keeps a few bytes of an index document it never frees, and 0.6.8 leaks
// a buffer of its own in every BCD value it reads: not ours to mend. Read by
// LeakSanitizer when it runs.
extern "C" const char* __lsan_default_suppressions() {
  // Each line of the string is one suppression, matched against the modules and functions in a
  // leak's stack.
  return "leak:libpx.so\nleak:PX_get_data_bcd\n";
}

namespace testsupport {

namespace {

struct Errors {
  std::string text;
};

// The data argument is the Errors object handed to PX_new3. Messages accumulate in order, so "a"
// followed by "b" gives "a; b".
void OnError(pxdoc_t*, int, const char* message, void* data) {
  auto* errors = static_cast<Errors*>(data);
  if (!errors->text.empty()) errors->text += "; ";
  errors->text += message;
}

// Owns one pxlib document and the stream it reads. The document is closed first, while its stream
// is still open.
struct Doc {
  pxdoc_t* doc = nullptr;
  std::FILE* file = nullptr;
  ~Doc() {
    if (doc != nullptr) {
      PX_close(doc);
      PX_delete(doc);
    }
    if (file != nullptr) std::fclose(file);
  }
};

// Decodes one field from its bytes in the record. A zero or negative pxlib result gives nullopt,
// so a blank and a value that can't be decoded look alike to the caller. Strings that pxlib
// allocates are copied, then released with the document's own free.
std::optional<std::string> Value(pxdoc_t* doc, const pxfield_t& f, char* data) {
  switch (f.px_ftype) {
    case pxfAlpha: {
      char* s = nullptr;
      if (PX_get_data_alpha(doc, data, f.px_flen, &s) <= 0) return std::nullopt;
      std::string v(s);
      doc->free(doc, s);
      return v;
    }
    case pxfBytes: {
      char* s = nullptr;
      if (PX_get_data_bytes(doc, data, f.px_flen, &s) <= 0) return std::nullopt;
      // The length is given explicitly so that zero bytes inside the value are kept, where the
      // alpha case ends at the first one.
      std::string v(s, static_cast<size_t>(f.px_flen));
      doc->free(doc, s);
      return v;
    }
    case pxfShort: {
      short v = 0;
      if (PX_get_data_short(doc, data, f.px_flen, &v) <= 0) return std::nullopt;
      return std::to_string(v);
    }
    case pxfLong:
    case pxfAutoInc:
    case pxfDate: {
      // PX_get_data_long tests for a blank with sizeof(long) bytes of its 4-byte
      // copy, so it can't tell a blank here: test for it first.
      if (std::all_of(data, data + 4, [](char c) { return c == 0; })) return std::nullopt;
      long v = 0;
      if (PX_get_data_long(doc, data, 4, &v) <= 0) return std::nullopt;
      if (f.px_ftype != pxfDate) return std::to_string(v);
      int y = 0, m = 0, d = 0;
      // Paradox counts days from 1 January of year 1, and pxlib converts from a serial day number.
      // Day 1 becomes 1721426, which is 0001-01-01; day 719163 becomes 2440588, which is
      // 1970-01-01.
      PX_SdnToGregorian(v + 1721425, &y, &m, &d);
      char text[32];
      std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
      return std::string(text);
    }
    case pxfNumber:
    case pxfCurrency: {
      double v = 0;
      if (PX_get_data_double(doc, data, f.px_flen, &v) <= 0) return std::nullopt;
      char text[64];
      // Seventeen significant digits identify a double exactly, at the price of a form such as
      // 0.10000000000000001 for 0.1.
      std::snprintf(text, sizeof text, "%.17g", v);
      return std::string(text);
    }
    case pxfLogical: {
      char v = 0;
      if (PX_get_data_byte(doc, data, f.px_flen, &v) <= 0) return std::nullopt;
      return std::string(v ? "true" : "false");
    }
    case pxfBCD: {
      char* s = nullptr;
      // Unlike the other readers, this one takes px_fdc, not the field's byte length.
      if (PX_get_data_bcd(doc, reinterpret_cast<unsigned char*>(data), f.px_fdc, &s) <= 0)
        return std::nullopt;
      std::string v(s);
      doc->free(doc, s);
      return v;
    }
    default:
      throw std::runtime_error("field type not read here: " + std::to_string(f.px_ftype));
  }
}

}  // namespace

PxlibTable ReadWithPxlib(const std::string& path) {
  static const bool booted = (PX_boot(), true);
  (void)booted;
  // Declared before the document, so it is destroyed after it and the handler still has its target
  // while the document closes.
  Errors errors;
  Doc d;
  d.doc = PX_new3(OnError, nullptr, nullptr, nullptr, &errors);
  d.file = std::fopen(path.c_str(), "rb");
  if (d.file == nullptr) throw std::runtime_error("cannot open " + path);
  if (PX_open_fp(d.doc, d.file) < 0) throw std::runtime_error("pxlib: " + errors.text);

  const pxhead_t* h = d.doc->px_head;
  PxlibTable t;
  t.fileType = h->px_filetype;
  t.fileVersion = h->px_fileversion;
  t.codePage = h->px_doscodepage;
  t.recordSize = h->px_recordsize;
  t.headerSize = h->px_headersize;
  t.blockSizeKiB = h->px_maxtablesize;
  t.numRecords = h->px_numrecords;
  t.fileBlocks = static_cast<int>(h->px_fileblocks);
  t.firstBlock = static_cast<int>(h->px_firstblock);
  t.lastBlock = static_cast<int>(h->px_lastblock);
  t.primaryKeyFields = h->px_primarykeyfields;
  t.tableName = h->px_tablename ? h->px_tablename : "";
  for (int i = 0; i < h->px_numfields; ++i) {
    const pxfield_t& f = h->px_fields[i];
    t.fields.push_back({f.px_fname ? f.px_fname : "", f.px_ftype, f.px_flen, f.px_fdc});
  }

  // One buffer serves every record; Value copies what it needs before the next read overwrites it.
  std::vector<char> record(static_cast<size_t>(h->px_recordsize));
  for (int r = 0; r < h->px_numrecords; ++r) {
    if (PX_get_record(d.doc, r, record.data()) == nullptr)
      throw std::runtime_error("pxlib can't read record " + std::to_string(r) + ": " + errors.text);
    PxlibRow row;
    int offset = 0;
    for (int i = 0; i < h->px_numfields; ++i) {
      row.push_back(Value(d.doc, h->px_fields[i], record.data() + offset));
      // Fields lie end to end in the record: lengths 4, 8 and 2 start at offsets 0, 4 and 12.
      offset += h->px_fields[i].px_flen;
    }
    t.rows.push_back(std::move(row));
  }
  return t;
}

PxlibIndex ReadIndexWithPxlib(const std::string& tablePath, const std::string& indexPath) {
  static const bool booted = (PX_boot(), true);
  (void)booted;
  Errors errors;
  Doc table, index;
  table.doc = PX_new3(OnError, nullptr, nullptr, nullptr, &errors);
  index.doc = PX_new3(OnError, nullptr, nullptr, nullptr, &errors);
  table.file = std::fopen(tablePath.c_str(), "rb");
  index.file = std::fopen(indexPath.c_str(), "rb");
  if (table.file == nullptr || index.file == nullptr)
    throw std::runtime_error("cannot open " + tablePath + " or " + indexPath);
  if (PX_open_fp(table.doc, table.file) < 0 || PX_open_fp(index.doc, index.file) < 0)
    throw std::runtime_error("pxlib: " + errors.text);
  const pxhead_t* h = index.doc->px_head;
  PxlibIndex x;
  x.fileType = h->px_filetype;
  x.levels = h->px_numindexlevels;
  x.root = h->px_indexroot;
  if (PX_read_primary_index(index.doc) < 0) throw std::runtime_error("pxlib: " + errors.text);
  int keySize = 0;
  // An entry's key is the raw bytes of all key fields together, so its length is their sum and
  // zero bytes belong to it.
  for (int i = 0; i < h->px_numfields; ++i) keySize += h->px_fields[i].px_flen;
  const auto* data = static_cast<const pxpindex_t*>(index.doc->px_data);
  for (int i = 0; i < index.doc->px_datalen; ++i)
    x.entries.push_back({std::string(data[i].data, static_cast<size_t>(keySize)),
                         data[i].blocknumber, data[i].numrecords, data[i].level,
                         data[i].myblocknumber});
  // A refusal is a result here, not an exception: attached turns false and the messages go into
  // x.errors.
  x.attached = PX_add_primary_index(table.doc, index.doc) == 0;
  // Detached again, so each document frees only its own memory.
  table.doc->px_pindex = nullptr;
  table.doc->px_indexdata = nullptr;
  table.doc->px_indexdatalen = 0;
  x.errors = errors.text;
  // pxlib leaves the index entries to its caller.
  auto* owned = static_cast<pxpindex_t*>(index.doc->px_data);
  // The keys go before the array that points to them. The entries in x hold their own copies.
  for (int i = 0; i < index.doc->px_datalen; ++i) index.doc->free(index.doc, owned[i].data);
  if (owned != nullptr) index.doc->free(index.doc, owned);
  index.doc->px_data = nullptr;
  index.doc->px_datalen = 0;
  return x;
}

}  // namespace testsupport
