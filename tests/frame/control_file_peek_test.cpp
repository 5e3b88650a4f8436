// The control file's look at the next character, which leaves it in place.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "frame/control_file.h"
#include "tests/support/test_support.h"

namespace control_file_peek_test {

using namespace testsupport;

TEST(ControlFilePeek, NextCharacterStaysForTheNextRead)
{
    TempDir dir;
    // The section holds two lines, one that starts with a digit and one that starts with a letter,
    // so each peek has its own expected character.
    WriteFile(dir.file("peek.ctl"), "[section]\n1 flag\nheads.asc\n");
    ControlFile file;
    EXPECT_EQ(file.PeekChar(), EOF) << "no file open";
    file.Open(nullptr, dir.file("peek.ctl"));
    ASSERT_TRUE(file.SeekSection(nullptr, "[section]", SectionLookup::Required));
    EXPECT_EQ(file.PeekChar(), '1');
    EXPECT_EQ(file.PeekChar(), '1') << "looking twice sees the same character";
    // Both peeks left the '1' in place, so this skip drops the whole of "1 flag" and the next peek
    // lands on the 'h' of "heads.asc".
    file.SkipRestOfLine();
    EXPECT_EQ(file.PeekChar(), 'h');
    std::string word;
    ASSERT_TRUE(file.ReadWord(word));
    EXPECT_EQ(word, "heads.asc") << "the word read starts with the character looked at";
    file.SkipRestOfLine();
    EXPECT_EQ(file.PeekChar(), EOF);
    file.Close(nullptr);
}

}  // namespace control_file_peek_test
