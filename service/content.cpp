/*
 * Keeps the news list and the notice in the database and converts news to and from JSON. Both
 * writers delete the old rows and insert the new ones inside one transaction. ParseNews does not
 * touch the database, so input can be checked before WriteNews deletes anything.
 */
#include "service/content.h"

#include <nlohmann/json.hpp>

namespace norva::service {

Expected<std::vector<NewsItem>> ReadNews(Database& db) {
  const Rows rows = NORVA_TRY(db.Query("SELECT date, title, text FROM news ORDER BY position"));
  std::vector<NewsItem> items;
  items.reserve(rows.size());
  for (const Row& r : rows) items.push_back({r.Text(0), r.Text(1), r.Text(2)});
  return items;
}

Error WriteNews(Database& db, const std::vector<NewsItem>& items) {
  return db.Transaction([&](Connection& c) -> Error {
    NORVA_CHECK(c.Execute("DELETE FROM news"));
    // The index becomes the position that ReadNews sorts by, so the order of `items` survives; an
    // empty vector just clears the table.
    for (std::size_t i = 0; i < items.size(); ++i) {
      NORVA_CHECK(
          c.Execute("INSERT INTO news (position, date, title, text) VALUES ($1, $2, $3, $4)",
                    {static_cast<std::int64_t>(i), items[i].date, items[i].title, items[i].text}));
    }
    return {};
  });
}

Expected<std::string> ReadNotice(Database& db) {
  const Rows rows = NORVA_TRY(db.Query("SELECT value FROM settings WHERE name = 'notice'"));
  return rows.empty() ? std::string() : rows.front().Text(0);
}

Error WriteNotice(Database& db, std::string_view notice) {
  return db.Transaction([&](Connection& c) -> Error {
    NORVA_CHECK(c.Execute("DELETE FROM settings WHERE name = 'notice'"));
    return c.Execute("INSERT INTO settings (name, value) VALUES ('notice', $1)",
                     {std::string(notice)});
  });
}

Expected<std::vector<NewsItem>> ParseNews(std::string_view json) {
  // The false turns exceptions off: a syntax error yields a discarded value, tested next.
  const auto doc = nlohmann::json::parse(json, nullptr, false);
  if (doc.is_discarded() || !doc.is_array()) {
    return std::unexpected(Error::New("news: expected a JSON array of {date, title, text}"));
  }
  std::vector<NewsItem> items;
  for (const auto& item : doc) {
    NewsItem n;
    for (auto [key, field] : {std::pair{"date", &n.date}, {"title", &n.title}, {"text", &n.text}}) {
      const auto it = item.is_object() ? item.find(key) : item.end();
      if (!item.is_object() || it == item.end() || !it->is_string()) {
        // Counted from one: after two good items the message names item 3, and the good ones are
        // not returned.
        return std::unexpected(Errorf("news item {}: expected the string keys date, title and text",
                                      items.size() + 1));
      }
      *field = it->get<std::string>();
    }
    items.push_back(std::move(n));
  }
  return items;
}

std::string NewsJson(const std::vector<NewsItem>& items) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const NewsItem& n : items)
    out.push_back({{"date", n.date}, {"title", n.title}, {"text", n.text}});
  // Invalid UTF-8 in a stored text becomes a replacement character; the default handler would
  // throw here.
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace norva::service
