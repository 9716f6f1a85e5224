/*
 * Checks the address builders against complete expected addresses, which pins the order of path,
 * key, value and format key along with the defaults and the percent-encoding. The row cases run
 * from one table through one loop, which also compares the unencoded value and confirms that the
 * query stays unchanged. Further tests cover the row count, the prefixes, the locale, the length
 * limits and the poll address. kBase and kKey repeat what kService holds, so the three must change
 * together.
 */
#include "query/endpoint_table.h"

#include <gtest/gtest.h>

#include <clocale>

#include "base/run_error.h"

namespace toshokan {
namespace {

const ServiceAddress kService = {"http://127.0.0.1:8080",
                                 "0123456789abcdef0123456789abcdef"};
const std::string kBase = "http://127.0.0.1:8080";
const std::string kKey = "?appkey=0123456789abcdef0123456789abcdef";

TEST(EndpointTableTest, CountsRowsUpToTheTerminator) {
  // The table has four rows; the terminator is left out of the count.
  EXPECT_EQ(CountEndpointRows(EndpointTable), 3u);
  const EndpointRow only_terminator[] = {{" ", " ", " "}};
  EXPECT_EQ(CountEndpointRows(only_terminator), 0u);
}

TEST(EndpointTableTest, QueryPrefixesCarryTheKeyAndEndWithTheTerminator) {
  auto prefixes = QueryPrefixes("k");
  EXPECT_EQ(prefixes[0], "?appkey=k&pref=");
  EXPECT_EQ(prefixes[1], "?appkey=k&geocode=");
  EXPECT_EQ(prefixes[2], "?appkey=k&isbn=");
  EXPECT_EQ(prefixes[3], " ");
}

TEST(EndpointTableTest, DefaultGeocodeIgnoresTheLocale) {
  // A locale with a decimal comma must not reach the address.
  std::setlocale(LC_ALL, "de_DE.UTF-8");
  // The coordinates are floats rounded to six decimals: 139.63136291503906 becomes 139.631363. A
  // decimal comma would look like the comma that separates the two numbers.
  EXPECT_EQ(DefaultGeocode(), "139.631363,35.509853");
  // The locale belongs to the whole process, so it is set back for the tests that run after this
  // one.
  std::setlocale(LC_ALL, "C");
}

// One request to build: the row and settings that go in, the address and value that must come out.
struct AddressCase {
  const char* name;
  std::size_t row;
  QuerySettings given;
  std::string address;  // after the base address
  QuerySettings value;  // the row's field holds the value the row's key got
};

TEST(EndpointTableTest, BuildsEveryRowWithItsDefaults) {
  // Spelled out here instead of taken from kDefaultSystemId, so a change of the default in the
  // header makes these cases fail.
  const std::string kDefaultSystems =
      "Chiba_Kisarazu,Chiba_Sodegaura,Chiba_Kimitsu,Tokyo_Setagaya,"
      "Kanagawa_Yokohama,Kanagawa_Kawasaki";
  // The lengths sit on both sides of the thresholds: 2 and 3 for the geocode, 9 and 10 for the
  // ISBNs. For row 2 the expected value stands in .isbn and includes "&systemid=" and the systems,
  // since that joined text is what the builder returns.
  const AddressCase cases[] = {
      {"pref as encoded", 0, {.pref = "%e5%8d%83"},
       "/library" + kKey + "&pref=%e5%8d%83&format=xml", {.pref = "%e5%8d%83"}},
      {"empty pref is not tested", 0, {},
       "/library" + kKey + "&pref=&format=xml", {}},
      {"2-character geocode replaced", 1, {.geocode = "1,"},
       "/library" + kKey + "&geocode=139.631363,35.509853&format=xml",
       {.geocode = "139.631363,35.509853"}},
      {"3-character geocode kept", 1, {.geocode = "1,2"},
       "/library" + kKey + "&geocode=1,2&format=xml", {.geocode = "1,2"}},
      {"nothing given", 2, {},
       "/check" + kKey + "&isbn=4880861561,4880862843&systemid=" +
           kDefaultSystems + "&format=xml",
       {.systemid = kDefaultSystems,
        .isbn = "4880861561,4880862843&systemid=" + kDefaultSystems}},
      {"9-character isbn replaced", 2,
       {.systemid = "Tokyo_Setagaya", .isbn = "123456789"},
       "/check" + kKey +
           "&isbn=4880861561,4880862843&systemid=Tokyo_Setagaya&format=xml",
       {.systemid = "Tokyo_Setagaya",
        .isbn = "4880861561,4880862843&systemid=Tokyo_Setagaya"}},
      {"10-character isbn kept", 2,
       {.systemid = "Tokyo_Setagaya", .isbn = "4334926940"},
       "/check" + kKey + "&isbn=4334926940&systemid=Tokyo_Setagaya&format=xml",
       {.systemid = "Tokyo_Setagaya",
        .isbn = "4334926940&systemid=Tokyo_Setagaya"}},
      {"2-character systemid replaced", 2,
       {.systemid = "ab", .isbn = "4334926940"},
       "/check" + kKey + "&isbn=4334926940&systemid=" + kDefaultSystems +
           "&format=xml",
       {.systemid = kDefaultSystems,
        .isbn = "4334926940&systemid=" + kDefaultSystems}},
      {"unsafe bytes encoded, no query key added", 2,
       {.systemid = "A&appkey=x", .isbn = "=4334926940#"},
       "/check" + kKey +
           "&isbn=%3D4334926940%23&systemid=A%26appkey%3Dx&format=xml",
       {.systemid = "A&appkey=x", .isbn = "=4334926940#&systemid=A&appkey=x"}},
      {"geocode with a space and a plus", 1, {.geocode = "1 2+3"},
       "/library" + kKey + "&geocode=1%202%2B3&format=xml",
       {.geocode = "1 2+3"}},
  };
  for (const AddressCase& c : cases) {
    SCOPED_TRACE(c.name);
    const QuerySettings query = c.given;
    const RequestAddress built = BuildRequestAddress(c.row, query, kService);
    EXPECT_EQ(built.address, kBase + c.address);
    // Indexed by row: 0 is pref, 1 geocode, 2 isbn. A case for a further row needs an entry here,
    // or the lookup reads past the array.
    const std::string* fields[] = {&c.value.pref, &c.value.geocode, &c.value.isbn};
    EXPECT_EQ(built.value, *fields[c.row]);
    // The query is left as it was, so a second round builds the same.
    EXPECT_EQ(query.pref, c.given.pref);
    EXPECT_EQ(query.geocode, c.given.geocode);
    EXPECT_EQ(query.isbn, c.given.isbn);
    EXPECT_EQ(query.systemid, c.given.systemid);
    EXPECT_EQ(BuildRequestAddress(c.row, query, kService).address, built.address);
  }
}

TEST(EndpointTableTest, CheckAddressAsksAboutTheGivenIsbns) {
  const QuerySettings query = {.systemid = "Tokyo_Setagaya", .isbn = "4334926940"};
  EXPECT_EQ(BuildCheckAddress("9784101010045", query, kService).address,
            kBase + "/check" + kKey +
                "&isbn=9784101010045&systemid=Tokyo_Setagaya&format=xml");
  // An argument under 10 characters gives the default pair; the query's own isbn is not a
  // fallback.
  EXPECT_EQ(BuildCheckAddress("", query, kService).value,
            "4880861561,4880862843&systemid=Tokyo_Setagaya");
  EXPECT_EQ(query.isbn, "4334926940");
}

TEST(EndpointTableTest, ValuesThatDoNotFitAreUsageErrors) {
  // 50 + 10 for "&systemid=" + 200 is 260, five over the limit; the message must name both
  // numbers.
  QuerySettings lists = {.systemid = std::string(200, 'S'),
                         .isbn = std::string(50, '1')};
  try {
    BuildRequestAddress(2, lists, kService);
    FAIL() << "no error";
  } catch (const RunError& e) {
    EXPECT_EQ(e.status(), kExitUsage);
    EXPECT_NE(std::string(e.what()).find("260"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("255"), std::string::npos) << e.what();
  }
  // Exactly 255 together fits.
  QuerySettings fits = {.systemid = std::string(195, 'S'),
                        .isbn = std::string(50, '1')};
  // 50 + 10 + 195: the builder rejects a length above the limit, not the limit itself.
  EXPECT_NO_THROW(BuildRequestAddress(2, fits, kService));

  // Percent-encoding triples a value; with a long base address that no
  // longer fits the address.
  const ServiceAddress long_base = {"http://" + std::string(200, 'h'),
                                    kService.appkey};
  // 145 + 10 + 100 is 255, so the field limit is met. Encoded, the lists take 435 + 10 + 300 = 745
  // bytes; the base (207), path (6), key prefix (46) and format key (11) bring the address to
  // 1015, above 999.
  QuerySettings wide = {.systemid = std::string(100, ' '),
                        .isbn = std::string(145, '#')};
  try {
    BuildRequestAddress(2, wide, long_base);
    FAIL() << "no error";
  } catch (const RunError& e) {
    EXPECT_EQ(e.status(), kExitUsage);
    EXPECT_NE(std::string(e.what()).find("999"), std::string::npos) << e.what();
  }
}

TEST(EndpointTableTest, PollAddressCarriesOnlyTheSession) {
  QuerySettings query = {.isbn = "4334926940&systemid=Tokyo_Setagaya",
                         .session = "abc-123"};
  // Neither the isbn field nor the application key may show up in this address.
  EXPECT_EQ(BuildPollAddress(2, query, kService),
            kBase + "/check?session=abc-123&format=xml");
  // Left raw, & and # would end the value early and CR LF would break the request line; encoded,
  // they stay part of the session value.
  query.session = "a&b #c\r\n";
  EXPECT_EQ(BuildPollAddress(2, query, kService),
            kBase + "/check?session=a%26b%20%23c%0D%0A&format=xml");
}

}  // namespace
}  // namespace toshokan
