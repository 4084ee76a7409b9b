// Reads the build record that every launcher executable carries: the build settings as a
// list of key/value texts. Works on any executable format, since the record is found by
// its mark, not by the file's structure.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/files.h"

namespace norva {

using BuildRecord = std::vector<std::pair<std::string, std::string>>;

// The record of the executable at `path`, in file order. Fails when the file cannot be
// read or holds no record.
Expected<BuildRecord> ReadBuildRecord(const Path& path);

// The value of `key`; when the record names the key more than once, the last one counts.
std::optional<std::string> BuildRecordValue(const BuildRecord& record, std::string_view key);

}  // namespace norva
