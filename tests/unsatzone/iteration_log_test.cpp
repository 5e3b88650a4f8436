// The iteration log of the column solver: lines appended in the notes' order,
// a model log that cannot be opened ends with code 5 and its message.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/test_support.h"
#include "unsatzone/iteration_log.h"

namespace iteration_log_test {

using namespace testsupport;

TEST(IterationLog, AppendsOneLinePerNote)
{
    TempDir dir;
    const std::string path = dir.file("modell_0.log");
    // The log already holds a line, so the final comparison also shows that new notes are appended
    // and nothing is truncated.
    WriteFile(path, "earlier line\n");
    const std::vector<unsatkernels::IterationLogNote> notes = {{1, 2, 150, 0.001}, {1, 3, 150, 2.5e-4}};
    // A null diagnostic stream is enough here because the log file can be opened.
    AppendIterationNotes(nullptr, path, 3, 1, 7, notes);
    // An empty list of notes must leave the file unchanged, so no line with hour 8 is expected
    // below.
    AppendIterationNotes(nullptr, path, 3, 1, 8, {});
    EXPECT_EQ(ReadFile(path), "earlier line\n"
                              " 3. 1.,  7 h r=  1, c=  2 : ziter=150, max_err = 0.001 \n"
                              " 3. 1.,  7 h r=  1, c=  3 : ziter=150, max_err = 0.00025 \n");
}

TEST(IterationLog, UnopenableLogEndsWithCode5)
{
    TempDir dir;
    // The directory "missing" is not created, so opening the log for appending fails.
    const std::string path = dir.file("missing/modell_0.log");
    std::ostringstream console;
    {
        DiagStream log(dir.file("diag.xml"), 0, console);
        // Starting from 0 makes the check fail as well when nothing is thrown.
        int code = 0;
        try {
            AppendIterationNotes(&log, path, 3, 1, 7, {{1, 2, 150, 0.001}});
        } catch (const ModelError& e) {
            code = e.code;
        }
        EXPECT_EQ(code, 5);
        // The stream is closed before its file is read back for the message.
        log.Close();
    }
    const std::string diag = ReadFile(dir.file("diag.xml"));
    EXPECT_NE(diag.find("error opening log-file " + path), std::string::npos) << diag;
}

}  // namespace iteration_log_test
