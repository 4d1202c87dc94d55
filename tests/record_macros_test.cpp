// The C header's record layout (tarvo_records.h) against the plug-in's own (host/*.h): every
// offset, width and kind, and the same fields in the same order. Nothing runs here: a macro
// that drifts from the layout the plug-in uses stops this file from compiling.
#include <algorithm>
#include <span>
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
                "the C header's " #rec "." #name " differs from host/" #rec ".h");
TARVO_MSP_FIELDS(TARVO_SAME_FIELD)
TARVO_CMP_FIELDS(TARVO_SAME_FIELD)
TARVO_CPR_FIELDS(TARVO_SAME_FIELD)
TARVO_TNM_FIELDS(TARVO_SAME_FIELD)
TARVO_CEP_FIELDS(TARVO_SAME_FIELD)
TARVO_TAB_N_FIELDS(TARVO_SAME_FIELD)
#undef TARVO_SAME_FIELD

constexpr bool same_fields(std::span<const FieldSpan> a, std::span<const FieldSpan> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](FieldSpan x, FieldSpan y) {
    return x.offset == y.offset && x.size == y.size;
  });
}

// A field of the C++ layout that the C list leaves out (or the other way round) shows here.
#define TARVO_SPAN(rec, name, kind, off, width) FieldSpan{off, width},
constexpr FieldSpan kMspList[] = {TARVO_MSP_FIELDS(TARVO_SPAN)};
constexpr FieldSpan kCmpList[] = {TARVO_CMP_FIELDS(TARVO_SPAN)};
constexpr FieldSpan kCprList[] = {TARVO_CPR_FIELDS(TARVO_SPAN)};
constexpr FieldSpan kTnmList[] = {TARVO_TNM_FIELDS(TARVO_SPAN)};
constexpr FieldSpan kCepList[] = {TARVO_CEP_FIELDS(TARVO_SPAN)};
constexpr FieldSpan kTabNList[] = {TARVO_TAB_N_FIELDS(TARVO_SPAN)};
#undef TARVO_SPAN
static_assert(same_fields(kMspList, msp::kFields), "TARVO_MSP_FIELDS is not the MSP layout");
static_assert(same_fields(kCmpList, cmp::kFields), "TARVO_CMP_FIELDS is not the CMP layout");
static_assert(same_fields(kCprList, cpr::kFields), "TARVO_CPR_FIELDS is not the CPR layout");
static_assert(same_fields(kTnmList, tnm::kFields), "TARVO_TNM_FIELDS is not the TNM layout");
static_assert(same_fields(kCepList, cep::kFields), "TARVO_CEP_FIELDS is not the CEP layout");
static_assert(same_fields(kTabNList, tab_n::kFields), "TARVO_TAB_N_FIELDS is not the TAB_N layout");

}  // namespace
}  // namespace tarvo::host
