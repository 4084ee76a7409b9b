// A certificate authority made for a test: its certificate, and server certificates it signs.
#pragma once

#include <memory>
#include <string>

namespace norva::gametransport::testing {

struct ServerCertificate {
  std::string certPem;
  std::string keyPem;
};

class TestAuthority {
 public:
  // A new authority with a fresh P-256 key and a self-signed certificate.
  TestAuthority();
  ~TestAuthority();

  // The authority's certificate, PEM.
  const std::string& pem() const { return pem_; }
  // A certificate for the DNS name `name`, valid from an hour ago for a day.
  ServerCertificate Issue(const std::string& name) const;

 private:
  struct Keys;
  std::unique_ptr<Keys> keys_;
  std::string pem_;
};

}  // namespace norva::gametransport::testing
