// Texts shown to a person on a terminal: the table output, messages, prompts, error lines and
// the file paths in them.
//
// A text from a book or a file can hold characters that a terminal acts on instead of
// showing: an escape sequence clears the screen or retitles the window, BEL rings, a C1
// control (U+0080 to U+009F, or its raw byte on an 8-bit terminal) starts a sequence of its
// own, and the Unicode bidirectional controls and zero-width characters make two different
// loan keys look alike ("PR-1\u202e2" shows as "PR-12" reversed; "PR-\u200b1" as "PR-1").
// printable() writes each such character as an escape that shows what it is, and leaves
// every other character, UTF-8 letters included, as it is:
//
//   C0 controls, DEL                   \x00 to \x1f, \x7f      ("L\x1b[2J")
//   a byte that is not valid UTF-8     \xNN                    ("Jos\xe9")
//   C1 controls                        \u0080 to \u009f
//   bidi marks, embeddings, overrides  \u061c \u200e \u200f \u202a-\u202e \u2066-\u2069
//   zero-width and invisible           \u200b-\u200d \u2060-\u2064 \ufeff
//   line and paragraph separators      \u2028 \u2029
//
// Machine formats (JSON, CSV) carry the text as it is; JSON escapes controls itself.
#pragma once

#include <string>
#include <string_view>

namespace tarvo::app {

std::string printable(std::string_view text);

}  // namespace tarvo::app
