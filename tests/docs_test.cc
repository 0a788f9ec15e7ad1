// The words we ship are part of the contract: the manual page's and
// README's exit-status tables and message texts, held against the tool's own
// table of statuses and texts (report.cc), so that none can drift.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "patch.h"
#include "report.h"

namespace {

std::string Source(const char* name) {
  std::ifstream file(std::string(SWF_VERSION_PATCH_SOURCE_DIR) + "/" + name);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// What the tool prints and returns for `outcome`, as Report gives it.
struct Answer {
  int status;
  std::string out, err;
};

std::string ReadBack(FILE* stream) {
  std::string bytes;
  rewind(stream);
  for (int c; (c = fgetc(stream)) != EOF;) bytes += static_cast<char>(c);
  fclose(stream);
  return bytes;
}

Answer AnswerFor(Outcome outcome, const char* path = "source.swf",
                 unsigned char former_version = 8) {
  FILE* out = tmpfile();
  FILE* err = tmpfile();
  const int status = Report({outcome, former_version, 0}, "swf-version-patch", path, out, err);
  return {status, ReadBack(out), ReadBack(err)};
}

// Each outcome, and words that the meaning of its row in a status table
// holds. The statuses come from the tool.
const std::map<Outcome, const char*> kMeanings = {
    {Outcome::kPatched, "rewritten"},
    {Outcome::kUsage, "wrong command line"},
    {Outcome::kOpenFailed, "opened for update"},
    {Outcome::kReadFailed, "reading the"},
    {Outcome::kShortRead, "shorter than four bytes"},
    {Outcome::kNotSwf, "not an SWF signature"},
    {Outcome::kSeekFailed, "positioning at offset 3 failed"},
    {Outcome::kWriteFailed, "writing the version byte failed with an I/O error"},
    {Outcome::kShortWrite, "delivered nothing"},
    {Outcome::kFlushFailed, "on storage failed"},
};

// The rows of a status table: status, the status a POSIX shell shows, and
// the meaning.
struct Row {
  int status;
  int shell;
  std::string meaning;
};

// Whether `text` is a whole number, maybe negative; its value in `number`.
bool Number(const std::string& text, int& number) {
  const size_t digits = text.find_first_not_of('-') == 1 ? 1 : 0;
  if (text.size() == digits || text.find_first_not_of("0123456789", digits) != std::string::npos)
    return false;
  number = std::stoi(text);
  return true;
}

// The lines of `text` that hold three fields, split by `separator` after
// `prefix` and before `suffix` are taken off, the first two of them numbers.
std::vector<Row> Rows(const std::string& text, const std::string& prefix,
                      const std::string& separator, const std::string& suffix) {
  std::vector<Row> rows;
  for (size_t start = 0, end; start < text.size(); start = end + 1) {
    end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (line.compare(0, prefix.size(), prefix) != 0 || line.size() < prefix.size() + suffix.size() ||
        line.compare(line.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    line = line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
    const size_t first = line.find(separator);
    const size_t second = first == std::string::npos ? first : line.find(separator, first + 1);
    Row row;
    if (second != std::string::npos && Number(line.substr(0, first), row.status) &&
        Number(line.substr(first + separator.size(), second - first - separator.size()),
               row.shell)) {
      row.meaning = line.substr(second + separator.size());
      rows.push_back(row);
    }
  }
  return rows;
}

void ExpectTableMatchesTheTool(const std::vector<Row>& rows) {
  std::set<int> statuses;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.status);
    EXPECT_TRUE(statuses.insert(row.status).second) << "two rows for one status";
    EXPECT_EQ(row.shell, row.status & 0xff);
  }
  EXPECT_EQ(rows.size(), kMeanings.size());
  for (const auto& [outcome, meaning] : kMeanings) {
    const int status = AnswerFor(outcome).status;
    SCOPED_TRACE(status);
    bool found = false;
    for (const Row& row : rows) {
      if (row.status != status) continue;
      found = true;
      EXPECT_NE(row.meaning.find(meaning), std::string::npos)
          << "the row of status " << status << " says \"" << row.meaning
          << "\", not \"" << meaning << "\"";
    }
    EXPECT_TRUE(found) << "no row for status " << status;
  }
}

TEST(DocumentsTest, ReadmeStatusTableIsTheTools) {
  ExpectTableMatchesTheTool(Rows(Source("README.md"), "| ", " | ", " |"));
}

TEST(DocumentsTest, ManualStatusTableIsTheTools) {
  // Within .TS and .TE: "\-5<tab>251<tab>meaning", the page's minus written "\-".
  std::string page = Source("src/swf-version-patch.1");
  for (size_t at; (at = page.find("\\-")) != std::string::npos;) page.erase(at, 1);
  ExpectTableMatchesTheTool(Rows(page, "", "\t", ""));
}

// Every line the tool can print of its own stands in both documents as it
// prints it: the success line for the example they show, and each failure
// text.
TEST(DocumentsTest, TheToolsTextsStandInBothDocuments) {
  std::vector<std::string> texts = {AnswerFor(Outcome::kPatched).out};
  for (const Outcome outcome : {Outcome::kNotRegularFile, Outcome::kFileIsStandardOutput,
                                Outcome::kShortRead, Outcome::kNotSwf, Outcome::kShortWrite})
    texts.push_back(AnswerFor(outcome).err);
  for (const char* document : {"README.md", "src/swf-version-patch.1"}) {
    const std::string text = Source(document);
    ASSERT_FALSE(text.empty()) << document;
    for (std::string line : texts) {
      SCOPED_TRACE(document);
      ASSERT_FALSE(line.empty());
      line.pop_back();  // its newline
      EXPECT_NE(text.find(line), std::string::npos) << "\"" << line << "\" is not in " << document;
    }
  }
}

// The manual page is of the version the tool's banner prints: its header
// names it as man shows it, "swf-version-patch VERSION".
TEST(DocumentsTest, ManualIsOfTheToolsVersion) {
  const std::string banner = AnswerFor(Outcome::kUsage, "swf-version-patch").out;
  const size_t at = banner.find("\n  version ");
  ASSERT_NE(at, std::string::npos) << banner;
  const size_t from = at + std::string("\n  version ").size();
  const std::string version = banner.substr(from, banner.find('\n', from) - from);
  const std::string page = Source("src/swf-version-patch.1");
  const size_t header = page.find("\n.TH ");
  ASSERT_NE(header, std::string::npos);
  const std::string line = page.substr(header + 1, page.find('\n', header + 1) - header - 1);
  EXPECT_NE(line.find(" \"swf-version-patch " + version + "\" "), std::string::npos)
      << "the manual's header says " << line << ", the tool is version " << version;
}

}  // namespace
