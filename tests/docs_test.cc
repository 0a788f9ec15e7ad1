// The words we ship are part of the contract: the manual page's and
// README's exit-status tables and message texts, held against the tool's own
// table of statuses and texts (report.cc), so that none can drift.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>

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

std::vector<Row> Rows(const std::string& text, const std::regex& row) {
  std::vector<Row> rows;
  for (std::sregex_iterator match(text.begin(), text.end(), row), end; match != end; ++match)
    rows.push_back({std::stoi((*match)[1]), std::stoi((*match)[2]), (*match)[3]});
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
  ExpectTableMatchesTheTool(
      Rows(Source("README.md"), std::regex(R"(\n\| (-?[0-9]+) \| ([0-9]+) \| ([^|\n]*) \|)")));
}

TEST(DocumentsTest, ManualStatusTableIsTheTools) {
  // Within .TS and .TE: "\-5<tab>251<tab>meaning"; the page's minus is "\-".
  ExpectTableMatchesTheTool(Rows(Source("src/swf-version-patch.1"),
                                 std::regex(R"(\n\\?(-?[0-9]+)\t([0-9]+)\t([^\n]*))")));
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

}  // namespace
