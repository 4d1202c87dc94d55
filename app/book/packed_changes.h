// The session's changeset of a change set (change_log.h), packed for keeping in the book.
//
// SQLite's changeset keeps every value at its full width and a row's key whole: a loan's
// balance brought in with `import balances --update` takes some 40 bytes a row (the loan's key
// and the concept as text, the balance before and after as 8 bytes each, a byte for each column
// left out), and an office that brings in its ledger every month writes one such row for every
// loan and balance. Packed, the same row takes about a third of that:
//   - a text shares its first bytes with the text before in the same column of the table
//     (the keys of a file come in order: L000000041 after L000000040 is one new byte), and a
//     text equal to it is one byte;
//   - a real that is a whole number of cents, and reads back as the same double, is kept as
//     that number: 66629.69 as 6662969, four bytes;
//   - a real that an update changed is kept as the cents it moved by: amortizado 1234.50 to
//     1334.50 is 10000, two bytes;
//   - an integer is as many bytes as its size needs;
//   - an update names the columns it keeps once, for as long as the rows after it keep the same.
// What is packed is exactly what the session wrote: unpacking gives its changeset back byte
// for byte, so reading a change set (log, log -v, undo) is what it always was. pack_changes
// checks that before it answers, and leaves a changeset it cannot pack so as it is.
//
// The packed form, in order:
//   the byte 1 (a session's changeset begins with 'T', a close's change set with "close ");
//   for each table, as the changeset has them: its name, the number of its columns, the
//   changeset's byte for each column (which are the key's), the number of its rows; then each
//   row:
//     a byte: its verb (0 insert, 1 delete, 2 update), 4 if it is indirect, 8 if an update
//     keeps the columns of the update before;
//     an update that does not: the columns its row before holds, and those its row after holds,
//     each a number with bit c for column c;
//     the values: of an insert all its columns, of a delete all, of an update those of its row
//     before and then those of its row after, each a tag then its value:
//       0 null; 1 an integer, zigzag; 2 a real as its cents, zigzag; 3 a real, its 8 bytes;
//       4 a text: how many of its first bytes it shares with the text before in the column,
//       the length of the rest and the rest; 5 a blob: its length and its bytes; 6 a real
//       after an update: the cents it moved by from the real before, zigzag; 7 a text equal
//       to the text before in the column.
//   A number is an unsigned LEB128 varint.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tarvo::app {

// The packed form of a session's changeset; none: it is kept as it is (a form this cannot read
// back byte for byte).
std::optional<std::string> pack_changes(std::span<const std::uint8_t> changeset);

// Whether stored changes are packed.
bool packed_changes(std::span<const std::uint8_t> stored);

// The session's changeset that packed gives back. Throws DbError when packed is damaged.
std::string unpack_changes(std::span<const std::uint8_t> packed);

}  // namespace tarvo::app
