#include "history/history_location.h"

#include "history/history_path.h"
#include "platform/user_settings.h"

namespace history {

namespace {

// Masks the value that follows each occurrence of key up to one of the
// characters in ends.
void maskAfter(std::string& text, const std::string& key, const char* ends) {
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        const size_t start = at + key.size();
        const size_t end = text.find_first_of(ends, start);
        text.replace(start, (end == std::string::npos ? text.size() : end) - start, "***");
    }
}

} // namespace

HistoryLocation chooseHistory(const std::string& option) {
    if (!option.empty())
        return {option, LocationSource::Option};
    if (std::string chosen = environmentHistory(); !chosen.empty())
        return {chosen, LocationSource::Environment};
    if (std::string setting = LoadUserSetting(DATABASE_SETTING, ""); !setting.empty())
        return {setting, LocationSource::Settings};
    return {localHistoryPath(), LocationSource::LocalFile};
}

std::string defaultHistoryPath() {
    return chooseHistory({}).location;
}

bool refusedConnection(Error::Kind kind) {
    return kind == Error::Kind::Refused || kind == Error::Kind::BadLocation ||
           kind == Error::Kind::NotSetUp || kind == Error::Kind::TooNew;
}

std::string shownLocation(const std::string& location) {
    std::string shown = location;
    // postgresql://user:secret@host/db
    if (const size_t scheme = shown.find("://"); scheme != std::string::npos) {
        const size_t authority = scheme + 3;
        const size_t at = shown.find('@', authority);
        const size_t colon = shown.find(':', authority);
        const size_t slash = shown.find('/', authority);
        if (at != std::string::npos && colon < at && (slash == std::string::npos || at < slash))
            shown.replace(colon + 1, at - colon - 1, "***");
    }
    maskAfter(shown, "password=", " &;");
    return shown;
}

} // namespace history
