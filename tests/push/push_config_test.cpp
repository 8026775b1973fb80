// push.conf: each URL form, what is wrong with a bad line (by its number,
// the other lines still read), the refusal of a file others may read, and
// masking.
#include "push/Config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using push::Kind;

TEST(PushConfig, ReadsEveryUrlForm) {
    struct Row {
        const char* url;
        Kind kind;
        const char* where; // scheme://host:port of the requests
        const char* masked;
    } rows[] = {
        {"pushplus://ppTOKEN123456", Kind::PushPlus, "https://www.pushplus.plus:443",
         "pushplus://pp…56"},
        {"pushplus://ppTOKEN123456?base=http://127.0.0.1:8080", Kind::PushPlus,
         "http://127.0.0.1:8080", "pushplus://pp…56"},
        {"schan://SCT1234567890", Kind::ServerChan, "https://sctapi.ftqq.com:443", "schan://SC…90"},
        {"schan://sctp4242tKEYKEYKEY", Kind::ServerChan, "https://4242.push.ft07.com:443",
         "schan://sc…EY"},
        {"wecombot://0a1b2c3d-key", Kind::WeComBot, "https://qyapi.weixin.qq.com:443",
         "wecombot://0a…ey"},
        {"dingtalk://SECsecret99@dtTOKEN001", Kind::DingTalk, "https://oapi.dingtalk.com:443",
         "dingtalk://dt…01"},
        {"feishu://hook-id-0001", Kind::Feishu, "https://open.feishu.cn:443", "feishu://ho…01"},
        {"barks://api.day.app/DEVICEKEY01", Kind::Bark, "https://api.day.app:443",
         "barks://api.day.app/DE…01"},
        {"bark://192.168.1.5:8080/DEVICEKEY01", Kind::Bark, "http://192.168.1.5:8080",
         "bark://192.168.1.5:8080/DE…01"},
        {"ntfy://my-alerts-topic", Kind::Ntfy, "https://ntfy.sh:443", "ntfy://my…ic"},
        {"ntfys://ntfy.example.test/my-alerts", Kind::Ntfy, "https://ntfy.example.test:443",
         "ntfys://ntfy.example.test/my…ts"},
        {"tgram://123:ABCDEF/4567", Kind::Telegram, "https://api.telegram.org:443",
         "tgram://12…EF"},
        {"gotifys://push.example.test/sub/APPTOKEN1", Kind::Gotify, "https://push.example.test:443",
         "gotifys://push.example.test/sub/AP…N1"},
        {"mailtos://me%40qq.test:apppass99@smtp.qq.test:465?to=me@qq.test", Kind::Mail,
         "smtps://smtp.qq.test:465", "mailtos://smtp.qq.test:465/me…st"},
        {"mailtos://me%40qq.test:apppass99@smtp.qq.test", Kind::Mail, "smtp://smtp.qq.test:587",
         "mailtos://smtp.qq.test:587/me…st"},
        {"json://[::1]:9000/hook/abcdefgh", Kind::Json, "http://::1:9000",
         "json://[::1]:9000/ho…gh"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        std::string error;
        std::optional<push::Channel> c = push::ParseChannel(row.url, &error);
        ASSERT_TRUE(c) << error;
        EXPECT_EQ(c->kind, row.kind);
        EXPECT_EQ(c->scheme + "://" + c->host + ":" + std::to_string(c->port), row.where);
        EXPECT_EQ(c->masked, row.masked);
        EXPECT_EQ(c->id.size(), 16u);
    }
    push::Channel mail = *push::ParseChannel(rows[13].url, nullptr);
    EXPECT_EQ(mail.user, "me@qq.test");
    EXPECT_EQ(mail.secret, "apppass99");
    EXPECT_EQ(mail.from, "me@qq.test");
    EXPECT_EQ(push::MaskSecrets("535 bad login for me@qq.test pass apppass99", mail),
              "535 bad login for me…st pass ap…99");
}

TEST(PushConfig, ABadLineIsNamedByItsNumberAndTheOthersStillWork) {
    push::Config c = push::ParseConfig("# my channels\n"
                                       "\n"
                                       "pushplus://ppTOKEN123456   # WeChat\n"
                                       "telegram://123/456\n"
                                       "ntfy://\n"
                                       "pushplus://x?base=ftp://h\n"
                                       "tgram://onlytoken\n"
                                       "bark://host:99999/k\n"
                                       "mailto://smtp.test\n"
                                       "schan://sctpXtKEY\n"
                                       "  wecombot://wcKEY-123456  \n");
    ASSERT_EQ(c.channels.size(), 2u);
    EXPECT_EQ(c.channels[0].masked, "pushplus://pp…56");
    EXPECT_EQ(c.channels[1].masked, "wecombot://wc…56");
    std::vector<std::pair<int, std::string>> errors;
    for (const push::ConfigError& e : c.errors) {
        errors.emplace_back(e.line, e.text);
    }
    EXPECT_EQ(errors, (std::vector<std::pair<int, std::string>>{
                          {4, "unknown channel type \"telegram\""},
                          {5, "expected ntfy://TOPIC or ntfy://HOST[:PORT]/TOPIC"},
                          {6, "base= must be an http:// or https:// address"},
                          {7, "expected tgram://BOTTOKEN/CHATID"},
                          {8, "bad host or port \"host:99999\""},
                          {9, "a mail channel needs ?to=ADDRESS"},
                          {10, "a ServerChan key beginning with sctp must go on sctp<number>t…"},
                      }));
}

TEST(PushConfig, AFileOthersMayReadIsRefusedWithHowToFixIt) {
    namespace fs = std::filesystem;
    fs::path file = fs::temp_directory_path() / ("stockat-push-" + std::to_string(::getpid()));
    std::ofstream(file) << "pushplus://ppTOKEN123456\n";
    for (auto [mode, refused] :
         {std::pair{0644, true}, {0640, true}, {0602, true}, {0600, false}, {0400, false}}) {
        fs::permissions(file, static_cast<fs::perms>(mode));
        push::Config c = push::LoadConfig(file);
        EXPECT_EQ(!c.refused.empty(), refused) << std::oct << mode;
        EXPECT_EQ(c.channels.size(), refused ? 0u : 1u);
        if (refused) {
            EXPECT_NE(c.refused.find("chmod 600 " + file.string()), std::string::npos);
            EXPECT_EQ(c.refused.find('\n'), std::string::npos) << "one line";
        }
    }
    fs::remove(file);
    EXPECT_TRUE(push::LoadConfig(file).channels.empty()) << "no file, no channels";
}

} // namespace
