/*
 * Builds a Paradox table through pxlib's C interface from columns and rows given as text, and for
 * a keyed table its primary index. Fields turns the columns into pxlib's descriptions, Allocated
 * copies them into memory that belongs to a document, and Put inserts one row. The order matters:
 * create the file, set the header values, insert the rows, then write the index while the table is
 * still open.
 */
#include "tests/support/Pxlib.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace testsupport {

namespace {

std::vector<pxfield_t> Fields(const std::vector<PxlibColumn>& columns) {
  std::vector<pxfield_t> fields(columns.size());
  for (size_t i = 0; i < columns.size(); ++i) {
    const PxlibColumn& c = columns[i];
    fields[i].px_fname = strdup(c.name.c_str());  // pxlib takes ownership
    fields[i].px_ftype = c.type;
    // For BCD the column's length means decimals; its size in the record is fixed in the switch
    // below.
    fields[i].px_fdc = c.type == pxfBCD ? c.length : 0;
    switch (c.type) {
      case pxfShort: fields[i].px_flen = 2; break;
      case pxfLong: case pxfDate: fields[i].px_flen = 4; break;
      case pxfNumber: fields[i].px_flen = 8; break;
      case pxfBCD: fields[i].px_flen = 17; break;
      // Alpha and Bytes take their size from the column.
      default: fields[i].px_flen = c.length;
    }
  }
  return fields;
}

// Uses the document's own allocator, because the document keeps the array. The copy is shallow:
// its px_fname pointers are the same as those in `fields`.
pxfield_t* Allocated(pxdoc_t* doc, const std::vector<pxfield_t>& fields) {
  auto* copy = static_cast<pxfield_t*>(doc->malloc(doc, sizeof(pxfield_t) * fields.size(), "fields"));
  std::memcpy(copy, fields.data(), sizeof(pxfield_t) * fields.size());
  return copy;
}

// The row must have a value or nullopt for each column, since both are read with the same index.
void Put(pxdoc_t* doc, const std::vector<PxlibColumn>& columns, const PxlibRow& row) {
  std::vector<pxval_t*> values(columns.size());
  for (size_t i = 0; i < columns.size(); ++i) {
    MAKE_PXVAL(doc, values[i]);
    pxval_t* v = values[i];
    v->type = columns[i].type;
    // A missing value is only flagged as null; its value member stays unset.
    if (!row[i]) {
      v->isnull = 1;
      continue;
    }
    switch (columns[i].type) {
      case pxfShort: case pxfLong: case pxfDate: v->value.lval = std::atol(row[i]->c_str()); break;
      case pxfNumber: v->value.dval = std::atof(row[i]->c_str()); break;
      default:
        // Points into the row's own string without copying, so the row has to outlive the insert
        // below.
        v->value.str.val = const_cast<char*>(row[i]->data());
        v->value.str.len = static_cast<int>(row[i]->size());
    }
  }
  if (PX_insert_record(doc, values.data()) < 0) throw std::runtime_error("PX_insert_record failed");
  // Freed only after the insert, which reads the values through these pointers.
  for (pxval_t* v : values) FREE_PXVAL(doc, v);
}

}  // namespace

void MakeWithPxlib(const std::string& path, const PxlibLayout& layout) {
  pxdoc_t* doc = PX_new();
  std::vector<pxfield_t> fields = Fields(layout.columns);
  // The file type chosen here decides whether pxlib treats the table as keyed.
  if (PX_create_file(doc, Allocated(doc, fields), static_cast<int>(fields.size()), path.c_str(),
                     layout.keyFields > 0 ? pxfFileTypIndexDB : pxfFileTypNonIndexDB) < 0)
    throw std::runtime_error("PX_create_file failed: " + path);
  // No API for either: set them in the header pxlib writes out.
  doc->px_head->px_doscodepage = layout.codePage;
  doc->px_head->px_fileversion = layout.fileVersion;
  PX_set_parameter(doc, "tablename", "Cad_Fornecedores");
  if (layout.keyFields > 0) PX_set_value(doc, "numprimkeys", static_cast<float>(layout.keyFields));
  for (const PxlibRow& row : layout.rows) Put(doc, layout.columns, row);

  if (layout.keyFields > 0) {
    const std::string pxPath = std::filesystem::path(path).replace_extension(".PX").string();
    pxdoc_t* index = PX_new();
    // The key is the first keyFields columns, so keyFields must not exceed the number of columns.
    // With keyFields = 2, columns 0 and 1 make up the key.
    std::vector<pxfield_t> keys(fields.begin(), fields.begin() + layout.keyFields);
    // Each document takes ownership of its names, so the index needs copies; sharing them would
    // free the same string twice. The originals are still valid here because doc is not yet
    // closed.
    for (pxfield_t& key : keys) key.px_fname = strdup(key.px_fname);
    if (PX_create_file(index, Allocated(index, keys), layout.keyFields, pxPath.c_str(),
                       pxfFileTypPrimIndex) < 0)
      throw std::runtime_error("PX_create_file failed: " + pxPath);
    // Comes after the rows are inserted, since the index describes the data blocks they fill.
    if (PX_write_primary_index(doc, index) < 0) throw std::runtime_error("PX_write_primary_index failed");
    PX_close(index);
    PX_delete(index);
  }
  PX_close(doc);
  PX_delete(doc);
}

}  // namespace testsupport
