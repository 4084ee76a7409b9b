// The two implementations of Database, chosen by Database::Open from the URL.
#pragma once

#include <memory>
#include <string>

#include "service/database.h"

namespace norva::service {

std::unique_ptr<Database> OpenSqlite(std::string path, const DatabaseOptions& options);
std::unique_ptr<Database> OpenPostgres(std::string url, const DatabaseOptions& options);

}  // namespace norva::service
