// What a user would write with pxlib: a PX_retrieve_record + PX_update_record
// loop over the records, in file order, with no locks.
//   bench-pxlib-loop TABLE.DB [every]
// It updates the records whose CGC or Tipo change; with "every", every record
// whose CGC holds a value, changed or not, as a run as described writes them.

extern "C" {
#include <paradox.h>
}
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "bench/Mask.h"

namespace {

// Frees from the inside out: the text buffer, then the value holding its pointer, then the array.
// Everything goes back through doc->free, the counterpart of the doc->malloc in SetText, and count
// must be the table's field count.
void FreeRecord(pxdoc_t* doc, pxval_t** values, int count) {
  for (int f = 0; f < count; ++f) {
    if (values[f] == nullptr) continue;
    // The value is a union, so str.val is a pointer only for text; in a numeric field the same
    // bytes hold the number.
    if (values[f]->type == pxfAlpha && values[f]->value.str.val != nullptr)
      doc->free(doc, values[f]->value.str.val);
    doc->free(doc, values[f]);
  }
  doc->free(doc, values);
}

// Replaces the text of v, which takes ownership of a new buffer that FreeRecord releases later.
// The old buffer goes first, so text must not point into it. len leaves out the terminator, and
// clearing isnull makes a formerly empty field count as filled.
void SetText(pxdoc_t* doc, pxval_t* v, const char* text, int len) {
  if (v->value.str.val != nullptr) doc->free(doc, v->value.str.val);
  v->value.str.val = static_cast<char*>(doc->malloc(doc, static_cast<size_t>(len) + 1, "text"));
  std::memcpy(v->value.str.val, text, static_cast<size_t>(len));
  v->value.str.val[len] = 0;
  v->value.str.len = len;
  v->isnull = 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "every") != 0)) {
    std::fprintf(stderr, "usage: bench-pxlib-loop TABLE.DB [every]\n");
    return 2;
  }
  const bool every = argc == 3;
  PX_boot();
  pxdoc_t* doc = PX_new();
  if (doc == nullptr || PX_open_file(doc, argv[1]) < 0) {
    std::fprintf(stderr, "bench-pxlib-loop: cannot open %s\n", argv[1]);
    return 1;
  }
  const int fieldCount = PX_get_num_fields(doc);
  pxfield_t* fields = PX_get_fields(doc);
  int cgc = -1, tipo = -1;
  for (int f = 0; f < fieldCount; ++f) {
    if (strcasecmp(fields[f].px_fname, "CGC") == 0) cgc = f;
    if (strcasecmp(fields[f].px_fname, "Tipo") == 0) tipo = f;
  }
  if (cgc < 0 || tipo < 0) {
    std::fprintf(stderr, "bench-pxlib-loop: columns missing\n");
    return 1;
  }
  const int records = PX_get_num_records(doc);
  long visited = 0, written = 0;
  for (int r = 0; r < records; ++r) {
    pxval_t** values = PX_retrieve_record(doc, r);
    if (values == nullptr) {
      std::fprintf(stderr, "bench-pxlib-loop: cannot read record %d\n", r);
      return 1;
    }
    pxval_t* c = values[cgc];
    pxval_t* t = values[tipo];
    if (!c->isnull) {
      ++visited;
      const bench::Masked m =
          bench::MaskTaxNumber(c->value.str.val, std::strlen(c->value.str.val));
      bool dirty = every;
      // A size of 0 leaves both columns as they are; such a record is written back only with
      // "every".
      if (m.size != 0) {
        // Tipo is filled only when it is null, so a stored value is never replaced.
        if (t->isnull) {
          SetText(doc, t, &m.tipo, 1);
          dirty = true;
        }
        // Lengths are compared first, so memcmp runs only on equal sizes: a stored 14 characters
        // against a size of 18 already counts as a change.
        if (std::strlen(c->value.str.val) != m.size ||
            std::memcmp(c->value.str.val, m.text, m.size) != 0) {
          SetText(doc, c, m.text, static_cast<int>(m.size));
          dirty = true;
        }
      }
      if (dirty) {
        if (PX_update_record(doc, values, r) < 0) {
          std::fprintf(stderr, "bench-pxlib-loop: cannot update record %d\n", r);
          return 1;
        }
        ++written;
      }
    }
    FreeRecord(doc, values, fieldCount);
  }
  PX_close(doc);
  PX_delete(doc);
  std::printf("rows %ld written %ld\n", visited, written);
  return 0;
}
