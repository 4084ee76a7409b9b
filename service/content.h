// What the operator writes into the status document: the news items and the notice, kept in
// the database so that every instance of the service shows the same.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "service/database.h"

namespace norva::service {

struct NewsItem {
  std::string date;
  std::string title;
  std::string text;
  bool operator==(const NewsItem&) const = default;
};

Expected<std::vector<NewsItem>> ReadNews(Database& db);
// Replaces every news item with `items`, in this order, in one transaction.
Error WriteNews(Database& db, const std::vector<NewsItem>& items);

// Empty when none was ever set.
Expected<std::string> ReadNotice(Database& db);
Error WriteNotice(Database& db, std::string_view notice);

// News items from JSON: an array of objects with the string keys "date", "title", "text".
Expected<std::vector<NewsItem>> ParseNews(std::string_view json);
std::string NewsJson(const std::vector<NewsItem>& items);

}  // namespace norva::service
