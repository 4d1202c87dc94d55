// The plug-in's trace of a call as JSON and back: {"work": {...}, "locals": {...}}, each field
// under its own name in the order of the trace's field lists (host/tarvo_trace.h). Reals are
// written as real_json writes them (the exact binary64, or "nan", "inf", "-inf").
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/book/trace_record.h"
#include "app/show/output.h"
#include "host/tarvo_trace.h"

namespace tarvo::app {

Json trace_json(const tarvo_trace& t);
// dump_json(trace_json(t), -1), written straight into a string without building the object:
// a run stores one for every loan.
std::string trace_json_text(const tarvo_trace& t);
// trace_from_json, the trace that trace_json wrote, is in app/book/trace_record.h.

// The locals in which the plug-in keeps the answer of each setting it reads, as its trace
// hands them over: Loc:TpCalcInt its first 4 characters, Loc:DebugInt blank-padded to 4.
struct SettingLocal {
  std::string_view name;   // the setting's
  std::string_view field;  // the trace's, as trace_json names it
  char (tarvo_trace::*local)[5];
};
inline constexpr SettingLocal kSettingLocals[] = {
    {"MSP:TpCalcInt", "TpCalcInt", &tarvo_trace::tp_calc_int},
    {"MSPDEBUGINT", "DebugInt", &tarvo_trace::debug_int},
};
// The local of setting name in a trace as trace_json_text wrote it, found without reading the
// rest of it (a run's summary is counted again from every loan's stored trace); nullopt when
// no local keeps that setting, or the text has none.
std::optional<std::string> setting_local_in(std::string_view trace_text, std::string_view name);

}  // namespace tarvo::app
