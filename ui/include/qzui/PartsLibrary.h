#pragma once
// Parts of a deliverable that bring a large library with them (the web engine) live in a
// library of their own beside the program, loaded when the first of them is made. The
// deliverable reaches them through a table of plain functions that the library exports
// under an entry name; a program or test linked with the library has the table already.
namespace qzui {

// The table returned by the entry `entry` (a function without arguments) of the library
// `file` in the program folder, loaded at the first call and kept; null, and logged, when
// the library or its entry is missing. Any thread.
const void* LoadPartsTable(const char* file, const char* entry);

template <class Table>
const Table* LoadParts(const char* file, const char* entry) {
    return static_cast<const Table*>(LoadPartsTable(file, entry));
}

}  // namespace qzui
