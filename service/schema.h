// The service's tables, one versioned schema for both dialects.
//
//   reports   one row per POST report: when (received_ms), from where (address, user_agent),
//             the report's fields as columns, and the whole body as it came (unknown keys too)
//   crashes   one row per POST crash: the payload's fields as columns, the dump as the gzip
//             bytes it carried (decoded from Base64), and any keys the service does not know
//             as a JSON object in `extra`
//   news      the status document's news items, in `position` order
//   settings  name/value pairs: "notice" is the status document's notice
//   schema_version  one row: the version of this layout
#pragma once

#include <cstdint>

#include "base/error.h"
#include "service/database.h"

namespace norva::service {

inline constexpr std::int64_t kSchemaVersion = 1;

// Creates the tables of an empty database or upgrades an older layout to kSchemaVersion, in
// one transaction that other instances starting at the same time wait for. A database with a
// newer layout than this program knows is refused and left untouched.
Error MigrateSchema(Database& db);

// The version the database holds, 0 for an empty one.
Expected<std::int64_t> SchemaVersion(Database& db);

// Opens the database at `url`, connects and brings its schema up to date.
Expected<std::unique_ptr<Database>> OpenServiceDatabase(std::string_view url,
                                                        const DatabaseOptions& options = {});

}  // namespace norva::service
