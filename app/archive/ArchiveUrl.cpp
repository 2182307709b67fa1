#include "ArchiveUrl.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace px::archive {

namespace {

std::string Trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// "scheme://user:secret@host" shown as "scheme://user:***@host": a message never repeats a
// password, whatever the setting holds.
std::string Redacted(const std::string& url)
{
    const auto scheme = url.find("://");
    if (scheme == std::string::npos) return url;
    const auto at = url.find('@', scheme + 3);
    if (at == std::string::npos) return url;
    const auto colon = url.find(':', scheme + 3);
    if (colon == std::string::npos || colon > at) return url;
    return url.substr(0, colon + 1) + "***" + url.substr(at);
}

// libpq's own parser decides what a URL means; it also says where it is wrong.
std::optional<ArchiveTarget> ParsePostgres(const std::string& url, std::string* error)
{
    char* why = nullptr;
    PQconninfoOption* options = PQconninfoParse(url.c_str(), &why);
    if (!options) {
        std::string text = why ? why : "out of memory";
        PQfreemem(why);
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        // libpq quotes the URL in some messages, password and all.
        for (auto at = text.find(url); at != std::string::npos; at = text.find(url, at + 1))
            text.replace(at, url.size(), Redacted(url));
        *error = "Archive/URL is not a PostgreSQL URL: " + text;
        return std::nullopt;
    }
    const std::unique_ptr<PQconninfoOption, void (*)(PQconninfoOption*)> guard(options,
                                                                               PQconninfoFree);
    for (const PQconninfoOption* o = options; o->keyword; ++o) {
        if (std::string_view(o->keyword) == "password" && o->val && *o->val) {
            *error = "Archive/URL holds a password; the settings store must not: put it in "
                     "~/.pgpass or PGPASSWORD";
            return std::nullopt;
        }
    }
    ArchiveTarget target;
    target.kind = ArchiveTarget::Kind::Postgres;
    target.conninfo = url;
    target.shown = url;
    return target;
}

} // namespace

std::optional<ArchiveTarget>
ParseArchiveUrl(std::string_view setting, const std::string& defaultSqlitePath, std::string* error)
{
    const std::string url = Trimmed(setting);
    const std::string lower = Lower(url);
    if (url.empty()) {
        ArchiveTarget target;
        target.kind = ArchiveTarget::Kind::Sqlite;
        target.sqlitePath = defaultSqlitePath;
        target.shown = defaultSqlitePath;
        return target;
    }
    if (lower == "off") return ArchiveTarget{};
    if (StartsWith(lower, "postgresql://") || StartsWith(lower, "postgres://"))
        return ParsePostgres(url, error);
    *error = "Archive/URL \"" + Redacted(url) +
             "\" is neither empty, off nor postgresql://user@host:port/dbname";
    return std::nullopt;
}

} // namespace px::archive
