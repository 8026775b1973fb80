// push.conf: parsing the channel URLs, the permission check, and masking.
#include "push/Config.h"

#include <openssl/sha.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>

namespace push {
namespace {

struct SchemeInfo {
    const char* scheme;
    Kind kind;
    bool tls;
};

const SchemeInfo kSchemes[] = {
    {"pushplus", Kind::PushPlus, true}, {"schan", Kind::ServerChan, true},
    {"wecombot", Kind::WeComBot, true}, {"dingtalk", Kind::DingTalk, true},
    {"feishu", Kind::Feishu, true},     {"bark", Kind::Bark, false},
    {"barks", Kind::Bark, true},        {"ntfy", Kind::Ntfy, false},
    {"ntfys", Kind::Ntfy, true},        {"tgram", Kind::Telegram, true},
    {"gotify", Kind::Gotify, false},    {"gotifys", Kind::Gotify, true},
    {"mailto", Kind::Mail, false},      {"mailtos", Kind::Mail, true},
    {"json", Kind::Json, false},        {"jsons", Kind::Json, true},
};

std::string PercentDecode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            char hex[3] = {text[i + 1], text[i + 2], 0};
            char* end = nullptr;
            long v = std::strtol(hex, &end, 16);
            if (end == hex + 2) {
                out += static_cast<char>(v);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) {
        return {};
    }
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, sep)) {
        if (!part.empty()) {
            parts.push_back(part);
        }
    }
    return parts;
}

// "HOST[:PORT]" or "[V6]:PORT" into host and port; false for a bad port.
bool SplitHostPort(const std::string& text, std::string& host, int& port) {
    std::string portText;
    if (!text.empty() && text[0] == '[') {
        size_t close = text.find(']');
        if (close == std::string::npos) {
            return false;
        }
        host = text.substr(1, close - 1);
        if (close + 1 < text.size()) {
            if (text[close + 1] != ':') {
                return false;
            }
            portText = text.substr(close + 2);
        }
    } else {
        size_t colon = text.rfind(':');
        host = text.substr(0, colon);
        if (colon != std::string::npos) {
            portText = text.substr(colon + 1);
        }
    }
    if (host.empty()) {
        return false;
    }
    if (!portText.empty()) {
        if (portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
        port = std::stoi(portText);
        if (port < 1 || port > 65535) {
            return false;
        }
    }
    return true;
}

std::string HexId(const std::string& url) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(url.data()), url.size(), digest);
    char hex[17];
    for (int i = 0; i < 8; ++i) {
        std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    }
    return hex;
}

std::string HostPortText(const Channel& c) {
    std::string h = c.host.find(':') != std::string::npos ? "[" + c.host + "]" : c.host;
    return c.port ? h + ":" + std::to_string(c.port) : h;
}

// Applies "base=scheme://host[:port][/path]".
bool ApplyBase(Channel& c, const std::string& base, std::string* error) {
    size_t sep = base.find("://");
    std::string scheme = sep == std::string::npos ? "" : base.substr(0, sep);
    if (scheme != "http" && scheme != "https") {
        *error = "base= must be an http:// or https:// address";
        return false;
    }
    std::string rest = base.substr(sep + 3);
    size_t slash = rest.find('/');
    std::string hostPort = rest.substr(0, slash);
    c.basePath = slash == std::string::npos ? "" : rest.substr(slash);
    while (!c.basePath.empty() && c.basePath.back() == '/') {
        c.basePath.pop_back();
    }
    c.scheme = scheme;
    c.port = 0;
    if (!SplitHostPort(hostPort, c.host, c.port)) {
        *error = "base= has no usable host or port";
        return false;
    }
    if (!c.port) {
        c.port = scheme == "https" ? 443 : 80;
    }
    return true;
}

void Hosted(Channel& c, const char* host) {
    c.scheme = "https";
    c.host = host;
    c.port = 443;
}

} // namespace

std::string MaskKey(const std::string& key) {
    // Counted in bytes: keys are ASCII; anything else is cut safely short.
    if (key.size() < 8) {
        return "…";
    }
    return key.substr(0, 2) + "…" + key.substr(key.size() - 2);
}

std::string MaskSecrets(std::string text, const Channel& channel) {
    for (const std::string* secret : {&channel.key, &channel.secret, &channel.url}) {
        if (secret->size() < 4) {
            continue;
        }
        std::string masked = secret == &channel.url ? channel.masked : MaskKey(*secret);
        for (size_t at = text.find(*secret); at != std::string::npos;
             at = text.find(*secret, at + masked.size())) {
            text.replace(at, secret->size(), masked);
        }
    }
    return text;
}

std::optional<Channel> ParseChannel(const std::string& url, std::string* error) {
    std::string ignored;
    if (!error) {
        error = &ignored;
    }
    size_t sep = url.find("://");
    if (sep == std::string::npos) {
        *error = "not a channel URL (SCHEME://…)";
        return std::nullopt;
    }
    std::string scheme = url.substr(0, sep);
    const SchemeInfo* info = nullptr;
    for (const SchemeInfo& s : kSchemes) {
        if (scheme == s.scheme) {
            info = &s;
        }
    }
    if (!info) {
        *error = "unknown channel type \"" + scheme + "\"";
        return std::nullopt;
    }
    Channel c;
    c.kind = info->kind;
    c.url = url;
    c.id = HexId(url);
    std::string rest = url.substr(sep + 3);
    std::map<std::string, std::string> query;
    if (size_t q = rest.find('?'); q != std::string::npos) {
        for (const std::string& pair : Split(rest.substr(q + 1), '&')) {
            size_t eq = pair.find('=');
            query[pair.substr(0, eq)] =
                eq == std::string::npos ? "" : PercentDecode(pair.substr(eq + 1));
        }
        rest.resize(q);
    }
    // userinfo@ (dingtalk/feishu secret, mail login)
    std::string userinfo;
    if (size_t at = rest.rfind('@'); at != std::string::npos) {
        userinfo = rest.substr(0, at);
        rest = rest.substr(at + 1);
    }
    std::vector<std::string> parts = Split(rest, '/');
    auto need = [&](size_t n, const char* form) {
        if (parts.size() < n) {
            *error = std::string("expected ") + form;
            return false;
        }
        return true;
    };
    // The part of the channel a person may see, before the masked key.
    std::string shown;
    switch (c.kind) {
    case Kind::PushPlus:
    case Kind::ServerChan:
    case Kind::WeComBot:
        if (!need(1, (scheme + "://KEY").c_str())) {
            return std::nullopt;
        }
        c.key = parts[0];
        if (c.kind == Kind::PushPlus) {
            Hosted(c, "www.pushplus.plus");
        } else if (c.kind == Kind::WeComBot) {
            Hosted(c, "qyapi.weixin.qq.com");
        } else if (c.key.rfind("sctp", 0) == 0) {
            // The newer endpoint lives on a host named by the number in the key.
            size_t t = c.key.find('t', 4);
            std::string uid = c.key.substr(4, t == std::string::npos ? 0 : t - 4);
            if (uid.empty() || uid.find_first_not_of("0123456789") != std::string::npos) {
                *error = "a ServerChan key beginning with sctp must go on sctp<number>t…";
                return std::nullopt;
            }
            c.scheme = "https";
            c.host = uid + ".push.ft07.com";
            c.port = 443;
        } else {
            Hosted(c, "sctapi.ftqq.com");
        }
        break;
    case Kind::DingTalk:
    case Kind::Feishu:
        if (!need(1, (scheme + "://[SECRET@]TOKEN").c_str())) {
            return std::nullopt;
        }
        c.key = parts[0];
        c.secret = PercentDecode(userinfo);
        Hosted(c, c.kind == Kind::DingTalk ? "oapi.dingtalk.com" : "open.feishu.cn");
        break;
    case Kind::Telegram:
        if (!need(2, "tgram://BOTTOKEN/CHATID")) {
            return std::nullopt;
        }
        c.key = parts[0];
        c.secret = parts[1];
        Hosted(c, "api.telegram.org");
        break;
    case Kind::Ntfy:
        if (!need(1, "ntfy://TOPIC or ntfy://HOST[:PORT]/TOPIC")) {
            return std::nullopt;
        }
        if (parts.size() == 1) {
            c.key = parts[0];
            Hosted(c, "ntfy.sh");
            break;
        }
        [[fallthrough]];
    case Kind::Bark:
    case Kind::Gotify:
        if (!need(2, (scheme + "://HOST[:PORT]/KEY").c_str())) {
            return std::nullopt;
        }
        c.scheme = info->tls ? "https" : "http";
        if (!SplitHostPort(parts[0], c.host, c.port)) {
            *error = "bad host or port \"" + parts[0] + "\"";
            return std::nullopt;
        }
        c.key = parts.back();
        for (size_t i = 1; i + 1 < parts.size(); ++i) {
            c.path += "/" + parts[i];
        }
        shown = parts[0] + c.path + "/";
        break;
    case Kind::Json:
        if (!need(1, "json://HOST[:PORT][/PATH]")) {
            return std::nullopt;
        }
        c.scheme = info->tls ? "https" : "http";
        if (!SplitHostPort(parts[0], c.host, c.port)) {
            *error = "bad host or port \"" + parts[0] + "\"";
            return std::nullopt;
        }
        for (size_t i = 1; i < parts.size(); ++i) {
            c.path += "/" + parts[i];
        }
        // A webhook's path often is its secret.
        c.key = c.path.size() > 1 ? c.path.substr(1) : "";
        shown = parts[0] + "/";
        break;
    case Kind::Mail: {
        if (!need(1, "mailto://USER:PASSWORD@HOST[:PORT]?to=ADDRESS")) {
            return std::nullopt;
        }
        size_t colon = userinfo.find(':');
        c.user = PercentDecode(userinfo.substr(0, colon));
        c.secret = colon == std::string::npos ? "" : PercentDecode(userinfo.substr(colon + 1));
        if (!SplitHostPort(parts[0], c.host, c.port)) {
            *error = "bad host or port \"" + parts[0] + "\"";
            return std::nullopt;
        }
        c.secure = info->tls;
        if (!c.port) {
            c.port = c.secure ? 587 : 25;
        }
        c.scheme = c.secure && c.port == 465 ? "smtps" : "smtp";
        c.to = query.count("to") ? query["to"] : "";
        if (c.to.empty() && c.user.find('@') != std::string::npos) {
            c.to = c.user;
        }
        if (c.to.empty()) {
            *error = "a mail channel needs ?to=ADDRESS";
            return std::nullopt;
        }
        c.from = query.count("from")                     ? query["from"]
                 : c.user.find('@') != std::string::npos ? c.user
                 : c.user.empty()                        ? "stockat@" + c.host
                                                         : c.user + "@" + c.host;
        c.key = c.user;
        shown = HostPortText(c) + "/";
        break;
    }
    }
    if (c.key.empty() && c.kind != Kind::Json && c.kind != Kind::Mail) {
        *error = "the key is missing";
        return std::nullopt;
    }
    if (query.count("base")) {
        if (c.kind == Kind::Mail) {
            *error = "base= is not for mail channels";
            return std::nullopt;
        }
        if (!ApplyBase(c, query["base"], error)) {
            return std::nullopt;
        }
    }
    if (!c.port) {
        c.port = c.scheme == "https" ? 443 : 80;
    }
    c.masked = scheme + "://" + shown + (c.key.empty() ? "" : MaskKey(c.key));
    return c;
}

Config ParseConfig(const std::string& text) {
    Config config;
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (size_t hash = line.find('#');
            hash != std::string::npos &&
            (hash == 0 || line[hash - 1] == ' ' || line[hash - 1] == '\t')) {
            line.resize(hash);
        }
        line = Trim(line);
        if (line.empty()) {
            continue;
        }
        std::string error;
        if (std::optional<Channel> c = ParseChannel(line, &error)) {
            config.channels.push_back(std::move(*c));
        } else {
            // The line itself may hold a key: say only what is wrong.
            config.errors.push_back({number, error});
        }
    }
    return config;
}

Config LoadConfig(const std::filesystem::path& path) {
    Config config;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return config;
    }
    if (st.st_mode & (S_IRWXG | S_IRWXO)) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", st.st_mode & 07777);
        config.refused = "push channels off: " + path.string() +
                         " holds keys but others may read it (mode " + mode + "); run: chmod 600 " +
                         path.string();
        return config;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        config.refused = "push channels off: cannot read " + path.string();
        return config;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return ParseConfig(text.str());
}

std::filesystem::path DefaultConfigPath() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
        return std::filesystem::path(xdg) / "stockat" / "push.conf";
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "/") / ".config" / "stockat" / "push.conf";
}

} // namespace push
