// The record layout of the C header (tarvo_records.h), as host and plug-in both read it: each
// field's kind, and the order of the fields. Nothing runs here: a list that breaks the layout
// stops this file from compiling.
//
// Kinds: every field the plug-in reads is a descriptor of its list's kind, at its list's
// offset and width. Order: each list names its fields in offset order (a host builds its own
// field table from it, and the book's tables follow it), each field lies inside its record,
// and no two overlap, so that writing one field never touches another.
#include <cstddef>
#include <type_traits>

#include "host/cep.h"
#include "host/cmp.h"
#include "host/cpr.h"
#include "host/msp.h"
#include "host/tab_n.h"
#include "host/tarvo_host.h"
#include "host/tnm.h"

namespace tarvo::host {
namespace {

template <typename F>
constexpr int kind_of = 0;
template <>
constexpr int kind_of<TextField> = TARVO_KIND_TEXT;
template <>
constexpr int kind_of<RealField> = TARVO_KIND_REAL;
template <>
constexpr int kind_of<LongField> = TARVO_KIND_LONG;
template <>
constexpr int kind_of<DateField> = TARVO_KIND_DATE;

#define TARVO_SAME_FIELD(rec, name, kind, off, width)                                    \
  static_assert(rec::name.offset == (off) && rec::name.size == (width) &&                \
                    kind_of<std::remove_cv_t<decltype(rec::name)>> == TARVO_KIND_##kind, \
                "host/" #rec ".h reads " #rec "." #name " otherwise than the C header says");
TARVO_MSP_FIELDS(TARVO_SAME_FIELD)
TARVO_CMP_FIELDS(TARVO_SAME_FIELD)
TARVO_CPR_FIELDS(TARVO_SAME_FIELD)
TARVO_TNM_FIELDS(TARVO_SAME_FIELD)
TARVO_CEP_FIELDS(TARVO_SAME_FIELD)
TARVO_TAB_N_FIELDS(TARVO_SAME_FIELD)
#undef TARVO_SAME_FIELD

struct Span {
  std::size_t offset;
  std::size_t size;
};

// True when the fields come in strictly rising offsets, each ends before the next begins, and
// the last ends inside a record of record_size bytes.
template <std::size_t N>
constexpr bool in_order_inside(std::size_t record_size, const Span (&fields)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    const std::size_t end = fields[i].offset + fields[i].size;
    if (fields[i].size == 0 || end > record_size) return false;
    if (i + 1 < N && end > fields[i + 1].offset) return false;
  }
  return true;
}

#define TARVO_SPAN(rec, name, kind, off, width) Span{off, width},
constexpr Span kMsp[] = {TARVO_MSP_FIELDS(TARVO_SPAN)};
constexpr Span kCmp[] = {TARVO_CMP_FIELDS(TARVO_SPAN)};
constexpr Span kCpr[] = {TARVO_CPR_FIELDS(TARVO_SPAN)};
constexpr Span kTnm[] = {TARVO_TNM_FIELDS(TARVO_SPAN)};
constexpr Span kCep[] = {TARVO_CEP_FIELDS(TARVO_SPAN)};
constexpr Span kTabN[] = {TARVO_TAB_N_FIELDS(TARVO_SPAN)};
#undef TARVO_SPAN
static_assert(in_order_inside(TARVO_MSP_SIZE, kMsp), "TARVO_MSP_FIELDS: order or overlap");
static_assert(in_order_inside(TARVO_CMP_SIZE, kCmp), "TARVO_CMP_FIELDS: order or overlap");
static_assert(in_order_inside(TARVO_CPR_SIZE, kCpr), "TARVO_CPR_FIELDS: order or overlap");
static_assert(in_order_inside(TARVO_TNM_SIZE, kTnm), "TARVO_TNM_FIELDS: order or overlap");
static_assert(in_order_inside(TARVO_CEP_SIZE, kCep), "TARVO_CEP_FIELDS: order or overlap");
static_assert(in_order_inside(TARVO_TAB_N_SIZE, kTabN), "TARVO_TAB_N_FIELDS: order or overlap");

}  // namespace
}  // namespace tarvo::host
