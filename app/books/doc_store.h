// The operator's documents folder (the setting `documents_dir`): an invoice or receipt linked to
// the books can be copied in, under a subfolder named after a category, so the link survives
// when the operator moves or deletes the file they picked. Local file operations only.
#pragma once

#include <QString>

namespace cw::doc_store {

// The sentence of the refusal when there is nothing to copy or nowhere to copy it to.
inline constexpr const char* NOTHING_TO_COPY = "no documents folder set, or the source file is missing";

// The subfolder name a category gets: trimmed; every character other than ASCII letters,
// digits, '.', '_', ' ' and '-' becomes '_'; cut to 60 characters. An empty result, and one
// that starts with a dot (so "..", "." and hidden names), is "misc": the folder always lies
// directly inside the documents folder.
QString safe_component(const QString& category);

// The path to link for `src_path`: the source itself when it already lies inside
// `documents_dir` (in any subfolder), else a copy in `<documents_dir>/<safe category>/` under
// the source's file name, " (1)", " (2)", … put before the extension while a name is taken
// (a name whose only '.' is its first character has no extension). The copy keeps the
// content, the permission bits and the time stamps. Throws std::runtime_error: with
// NOTHING_TO_COPY when `documents_dir` or `src_path` is empty or the source is not an
// existing regular file, and with the system's own words when the folder cannot be made or
// the copy fails (a subfolder made by then stays).
QString managed_copy(const QString& documents_dir, const QString& category, const QString& src_path);

}  // namespace cw::doc_store
