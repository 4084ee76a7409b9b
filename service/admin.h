// The operator's pages and their API under {base}/admin/. The service calls RegisterAdmin
// once, before it starts listening; everything under that prefix belongs to it. The rows it
// shows are the tables of schema.h, read through Database::Query; the news and notice it
// edits go through content.h, which the status document reads.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <httplib.h>

#include "service/database.h"

namespace norva::service {

struct AdminSetup {
  std::string base;                  // the launchers' path prefix, such as "/v2"
  std::shared_ptr<Database> db;      // shared with the intake and the status
  std::optional<std::string> token;  // none: no token file was given, the dashboard is off
};

// Adds the routes of {base}/admin/ to `server`. Without a token every one of them answers
// 404, as if there were no dashboard.
void RegisterAdmin(httplib::Server& server, const AdminSetup& setup);

}  // namespace norva::service
