// The push channels the user configured: push.conf, one channel a line, each
// written as the URL the notification tools already use for it
// ("pushplus://TOKEN", "ntfy://HOST/TOPIC", "mailtos://USER:PASS@HOST?to=A").
// The keys in it are secrets: a file others can read is refused, and every
// text meant for a person shows a channel only in its masked form.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace push {

enum class Kind {
    PushPlus,
    ServerChan,
    WeComBot,
    DingTalk,
    Feishu,
    Bark,
    Ntfy,
    Telegram,
    Gotify,
    Mail,
    Json
};

struct Channel {
    Kind kind = Kind::Json;
    std::string url;    // as written: holds the keys, never shown
    std::string masked; // what a person may see: "pushplus://ab…yz"
    std::string id;     // stable, key-free name of the channel for the outbox
    // Where requests go: "http" or "https", the host and the port (a base=
    // parameter replaces the hosted service's address; its path and body stay).
    std::string scheme;
    std::string host;
    int port = 0;
    std::string basePath; // path prefix from base=, without the trailing '/'
    std::string path;     // the request's path where the URL gives it (json, gotify prefix)
    std::string key;      // the token, send key, device key, topic or bot token
    std::string secret;   // DingTalk/Feishu signing secret, Telegram chat id, mail password
    std::string user;     // mail: the login
    std::string to;       // mail: recipient
    std::string from;     // mail: sender (defaults to the login)
    bool secure = true;   // mail: TLS required
};

// One channel from its URL; on failure nothing and `error` says why.
std::optional<Channel> ParseChannel(const std::string& url, std::string* error);

struct ConfigError {
    int line = 0;
    std::string text;
};
struct Config {
    std::vector<Channel> channels;
    std::vector<ConfigError> errors; // lines that cannot be read; the rest still work
    std::string refused;             // the whole file refused (unsafe permissions), or empty
};

// Reads the lines of a push.conf: '#' starts a comment, blank lines are skipped.
Config ParseConfig(const std::string& text);
// Reads `path`: no file is no channels; a file that the group or others may
// read or write is refused with one line that says how to fix it.
Config LoadConfig(const std::filesystem::path& path);
// $XDG_CONFIG_HOME/stockat/push.conf (~/.config/stockat/push.conf).
std::filesystem::path DefaultConfigPath();

// "ab…yz": the first two and last two characters of a key, or "…" for a key
// too short to show any of.
std::string MaskKey(const std::string& key);
// `text` with every key of `channel` replaced by its masked form.
std::string MaskSecrets(std::string text, const Channel& channel);

} // namespace push
