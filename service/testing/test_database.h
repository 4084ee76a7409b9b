// A database of its own for one test, in either backend: SQLite in a temporary folder, or
// a fresh database in the PostgreSQL cluster that NORVA_TEST_POSTGRES names (scripts/test
// starts one; without it the PostgreSQL cases are skipped).
#pragma once

#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "base/testing/temp_dir.h"
#include "service/database.h"
#include "service/schema.h"

namespace norva::service {

enum class Backend { kSqlite, kPostgres };

inline std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::kSqlite ? "SQLite" : "PostgreSQL";
}

// The URL of a database named `name` in the cluster whose "postgres" database `adminUrl` is.
inline std::string PostgresDatabaseUrl(const std::string& adminUrl, const std::string& name) {
  std::string url = adminUrl;
  const std::size_t at = url.find("/postgres");
  if (at != std::string::npos) url.replace(at, 9, "/" + name);
  return url;
}

class TestDatabase {
 public:
  // Skips the test (GTEST_SKIP in the caller's SetUp) when the backend is not at hand.
  static std::unique_ptr<TestDatabase> Make(Backend backend) {
    auto t = std::unique_ptr<TestDatabase>(new TestDatabase());
    if (backend == Backend::kSqlite) {
      t->url_ = "sqlite:" + (t->dir_.path() / "service.db").string();
      return t;
    }
    const char* admin = std::getenv("NORVA_TEST_POSTGRES");
    if (!admin || !*admin) return nullptr;
    t->admin_ = admin;
    std::random_device rd;
    t->name_ = "norva_test_" + std::to_string(rd()) + std::to_string(rd());
    auto db = Database::Open(t->admin_);
    if (!db) {
      ADD_FAILURE() << "NORVA_TEST_POSTGRES: " << db.error().Message();
      return nullptr;
    }
    if (Error err = (*db)->Execute("CREATE DATABASE " + t->name_)) {
      ADD_FAILURE() << err.Message();
      return nullptr;
    }
    t->url_ = PostgresDatabaseUrl(t->admin_, t->name_);
    return t;
  }

  ~TestDatabase() {
    if (name_.empty()) return;
    if (auto db = Database::Open(admin_)) {
      (void)(*db)->Execute("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
    }
  }

  const std::string& Url() const { return url_; }
  const std::filesystem::path& Dir() const { return dir_.path(); }

  // The database with the service's schema.
  std::shared_ptr<Database> Open(const DatabaseOptions& options = {}) const {
    auto db = OpenServiceDatabase(url_, options);
    EXPECT_TRUE(db) << db.error().Message();
    return db ? std::shared_ptr<Database>(std::move(*db)) : nullptr;
  }

 private:
  TestDatabase() = default;
  TempDir dir_;
  std::string admin_;
  std::string name_;
  std::string url_;
};

// A test run once for each backend, each run with a database of its own in `test_`, opened
// with the service's schema as `db_` unless the test clears `withSchema_`; skipped where the
// backend is not at hand.
class BackendTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    test_ = TestDatabase::Make(GetParam());
    if (!test_) GTEST_SKIP() << "no PostgreSQL cluster (NORVA_TEST_POSTGRES)";
    if (!withSchema_) return;
    db_ = test_->Open();
    ASSERT_TRUE(db_);
  }
  bool withSchema_ = true;
  std::unique_ptr<TestDatabase> test_;
  std::shared_ptr<Database> db_;
};

}  // namespace norva::service
