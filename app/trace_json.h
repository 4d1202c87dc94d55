// The plug-in's trace of a call as JSON and back: {"work": {...}, "locals": {...}}, each field
// under its own name in the order of the trace's field lists (host/tarvo_trace.h). Reals are
// written as real_json writes them (the exact binary64, or "nan", "inf", "-inf").
#pragma once

#include <optional>
#include <string>

#include "app/output.h"
#include "host/tarvo_trace.h"

namespace tarvo::app {

Json trace_json(const tarvo_trace& t);
// dump_json(trace_json(t), -1), written straight into a string without building the object:
// a run stores one for every loan.
std::string trace_json_text(const tarvo_trace& t);
// The trace that trace_json wrote; nullopt when a field is missing or of another kind.
std::optional<tarvo_trace> trace_from_json(const Json& j);

}  // namespace tarvo::app
