// The reasons the plug-in gives, in its trace, for each concept of a call (TARVO_REASON_* of
// host/tarvo_trace.h): a stable key for machine output and the words a person reads, both
// from the header's one list.
//
//   reason_key(TARVO_REASON_NOT_DUE)    "not_due"
//   reason_words(TARVO_REASON_NOT_DUE)  "the interest is not yet due"
//   reason_key(99)                      "unknown"
#pragma once

#include <cstdint>
#include <string_view>

#include "host/tarvo_trace.h"

namespace tarvo::app {

// The three concepts of a call, in the order of their rows.
enum class Concept { installment, interest, additional_charge };
inline constexpr Concept kConcepts[] = {Concept::installment, Concept::interest,
                                        Concept::additional_charge};
inline constexpr std::string_view concept_key(Concept c) {
  switch (c) {
    case Concept::installment:
      return "installment";
    case Concept::interest:
      return "interest";
    case Concept::additional_charge:
      return "additional_charge";
  }
  return "";
}
inline constexpr std::string_view concept_words(Concept c) {
  switch (c) {
    case Concept::installment:
      return "installment";
    case Concept::interest:
      return "interest";
    case Concept::additional_charge:
      return "additional charge";
  }
  return "";
}
inline std::int32_t reason_of(const tarvo_trace& t, Concept c) {
  switch (c) {
    case Concept::installment:
      return t.motivo_cuota;
    case Concept::interest:
      return t.motivo_int;
    case Concept::additional_charge:
      return t.motivo_adic;
  }
  return 0;
}

inline constexpr std::string_view reason_key(std::int32_t r) {
#define TARVO_REASON_KEY_(NAME, value, key, words) \
  if (r == (value)) return key;
  TARVO_TRACE_REASONS(TARVO_REASON_KEY_)
#undef TARVO_REASON_KEY_
  return "unknown";
}

inline constexpr std::string_view reason_words(std::int32_t r) {
#define TARVO_REASON_WORDS_(NAME, value, key, words) \
  if (r == (value)) return words;
  TARVO_TRACE_REASONS(TARVO_REASON_WORDS_)
#undef TARVO_REASON_WORDS_
  return "an unknown reason";
}

// A reason from its key; -1 for none.
inline constexpr std::int32_t reason_from_key(std::string_view k) {
#define TARVO_REASON_FROM_KEY_(NAME, value, key, words) \
  if (k == (key)) return value;
  TARVO_TRACE_REASONS(TARVO_REASON_FROM_KEY_)
#undef TARVO_REASON_FROM_KEY_
  return -1;
}

}  // namespace tarvo::app
