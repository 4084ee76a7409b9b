#include "service/admin.h"

namespace norva::service {

void RegisterAdmin(httplib::Server& server, const AdminSetup& setup) {
  const std::string prefix = setup.base + "/admin";
  const auto off = [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("not found\n", "text/plain");
  };
  server.Get(prefix + "(/.*)?", off);
  server.Post(prefix + "(/.*)?", off);
  server.Put(prefix + "(/.*)?", off);
  server.Delete(prefix + "(/.*)?", off);
}

}  // namespace norva::service
