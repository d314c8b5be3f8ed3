#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "store/StoreLocation.h"

namespace {

const QString kPassword = QString::fromUtf8(StoreLocation::kPasswordInUrl);

struct UrlCase {
    const char* name;
    const char* url;
    const char* error; // the start of the error text; nullptr: the URL reads
    const char* host = "";
    int port = 0;
    const char* user = "";
    const char* database = "";
    const char* options = "";
};

class StoreUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(StoreUrl, ReadsOrRefuses) {
    const UrlCase& c = GetParam();
    QString error;
    const StoreLocation loc = StoreLocation::parse(QString::fromUtf8(c.url), &error);
    if (c.error) {
        EXPECT_TRUE(error.startsWith(QString::fromUtf8(c.error))) << error.toStdString();
        EXPECT_FALSE(loc.isPostgres());
        // Whatever was typed after the user name never reaches a message.
        EXPECT_EQ(error.indexOf("segredo"), -1) << error.toStdString();
        return;
    }
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_TRUE(loc.isPostgres());
    EXPECT_EQ(loc.host.toStdString(), c.host);
    EXPECT_EQ(loc.port, c.port);
    EXPECT_EQ(loc.user.toStdString(), c.user);
    EXPECT_EQ(loc.database.toStdString(), c.database);
    EXPECT_EQ(loc.connectOptions().toStdString(), c.options);
    EXPECT_EQ(loc.shown().indexOf("segredo"), -1);
}

const char* const kBadUrl = "Endereço do banco";
INSTANTIATE_TEST_SUITE_P(
    Cases, StoreUrl,
    ::testing::Values(
        UrlCase{"plain", "postgresql://vestral@dbserver:6543/sms", nullptr, "dbserver", 6543, "vestral", "sms", ""},
        UrlCase{"shortScheme", "postgres://vestral@dbserver/sms", nullptr, "dbserver", 5432, "vestral", "sms", ""},
        UrlCase{"noPortIs5432", "postgresql://u@h/d", nullptr, "h", 5432, "u", "d", ""},
        UrlCase{"ipv6", "postgresql://u@[2001:db8::7]:5433/d", nullptr, "2001:db8::7", 5433, "u", "d", ""},
        UrlCase{"escapedUser", "postgresql://jo%40o@h/banco%20sms", nullptr, "h", 5432, "jo@o", "banco sms", ""},
        UrlCase{"noUserNoDb", "postgresql://h", nullptr, "h", 5432, "", "", ""},
        UrlCase{"sslOptions", "postgresql://u@h/d?sslmode=verify-full&connect_timeout=5", nullptr, "h", 5432, "u", "d",
                "sslmode='verify-full';connect_timeout='5'"},
        UrlCase{"quoteInOption", "postgresql://u@h/d?application_name=a'b", nullptr, "h", 5432, "u", "d",
                "application_name='a\\'b'"},
        UrlCase{"password", "postgresql://u:segredo@h/d", StoreLocation::kPasswordInUrl},
        UrlCase{"emptyPassword", "postgresql://u:@h/d", StoreLocation::kPasswordInUrl},
        UrlCase{"escapedAtInPassword", "postgresql://u:segr%40edo@h/d", StoreLocation::kPasswordInUrl},
        UrlCase{"atInPassword", "postgresql://u:seg@redo@h/d", StoreLocation::kPasswordInUrl},
        UrlCase{"passwordOption", "postgresql://u@h/d?sslmode=require&password=segredo", StoreLocation::kPasswordInUrl},
        UrlCase{"passwordOptionCase", "postgresql://u@h/d?PASSWORD=segredo", StoreLocation::kPasswordInUrl},
        UrlCase{"otherScheme", "mysql://u@h/d", kBadUrl}, UrlCase{"noScheme", "dbserver:5432/sms", kBadUrl},
        UrlCase{"sqliteFile", "/var/lib/BDSMS.db", kBadUrl}, UrlCase{"badPort", "postgresql://u@h:99999/d", kBadUrl},
        UrlCase{"lineBreak", "postgresql://u@h/d\nsslmode=disable", kBadUrl},
        UrlCase{"unknownOption", "postgresql://u@h/d?hostx=1", "Opção do banco não aceita"},
        UrlCase{"semicolonSmuggles", "postgresql://u@h/d?application_name=a;password=segredo",
                "Opção do banco não aceita"},
        UrlCase{"semicolonInOption", "postgresql://u@h/d?application_name=a;b", "Opção do banco não aceita"}),
    [](const auto& tp) { return std::string(tp.param.name); });

// --database wins over VESTRAL_DATABASE, which wins over the data folder's vestral.conf.
TEST(StoreChoice, OptionThenEnvironmentThenSettingsFileThenTheFile) {
    QTemporaryDir dir;
    QString error;
    EXPECT_FALSE(StoreLocation::choose({}, {}, dir.path(), &error).isPostgres());
    EXPECT_TRUE(error.isEmpty());

    QFile conf(QDir(dir.path()).filePath("vestral.conf"));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write("# estação 3\nbanco = postgresql://arquivo@h1/d\n");
    conf.close();
    EXPECT_EQ(StoreLocation::choose({}, {}, dir.path(), &error).user, "arquivo");
    EXPECT_EQ(StoreLocation::choose({}, "postgresql://ambiente@h2/d", dir.path(), &error).user, "ambiente");
    EXPECT_EQ(StoreLocation::choose("postgres://opcao@h3/d", "postgresql://ambiente@h2/d", dir.path(), &error).user,
              "opcao");

    ASSERT_TRUE(conf.open(QIODevice::WriteOnly | QIODevice::Truncate));
    conf.write("banco=postgresql://u:segredo@h/d\n");
    conf.close();
    EXPECT_FALSE(StoreLocation::choose({}, {}, dir.path(), &error).isPostgres());
    EXPECT_TRUE(error.startsWith(kPassword)) << error.toStdString();
    EXPECT_EQ(error.indexOf("segredo"), -1);
    // The option does not read the file at all.
    EXPECT_TRUE(StoreLocation::choose("postgresql://u@h/d", {}, dir.path(), &error).isPostgres());
    EXPECT_TRUE(error.isEmpty());
}

TEST(StoreChoice, SettingsLinesOtherThanBancoAreLeftAlone) {
    EXPECT_EQ(StoreLocation::settingsUrl("x=1\n#banco=postgresql://a@h/d\n"), "");
    EXPECT_EQ(StoreLocation::settingsUrl("bancos=postgresql://a@h/d\n"), "");
    EXPECT_EQ(StoreLocation::settingsUrl("banco=postgresql://a@h/d?sslmode=require\r\n"),
              "postgresql://a@h/d?sslmode=require");
    EXPECT_EQ(StoreLocation::settingsUrl("banco=postgresql://a@h/d\nbanco=postgresql://b@h/d\n"), "postgresql://b@h/d");
}

TEST(StoreChoice, HostAndPortAsMessagesShowThem) {
    QString error;
    EXPECT_EQ(StoreLocation::parse("postgresql://u@[::1]/d", &error).hostPort(), "[::1]:5432");
    EXPECT_EQ(StoreLocation::parse("postgresql://u@db.example:6000/d", &error).hostPort(), "db.example:6000");
    EXPECT_EQ(StoreLocation::parse("postgresql:///d", &error).hostPort(), "localhost:5432");
}

} // namespace
