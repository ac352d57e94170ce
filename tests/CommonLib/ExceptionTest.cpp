/*
 * Tests the Exception type's message building, THROW's message header, source path trimming and
 * msg's choice of output stream and verbosity threshold.
 */
#include "CommonLib/CommonDef.h"

#include <gtest/gtest.h>

#include <iomanip>

namespace
{
enum class Kind
{
  First
};
enum Plain
{
  PLAIN_ZERO
};

void throwingHelper()
{
  // THROW streams its arguments into the message after a header naming this function and file.
  THROW("bad value " << 7);
}
}   // namespace

TEST(Exception, StreamsEachAppendWithAFreshStream)
{
  struct Case
  {
    const char* name;
    std::string expected;
    std::string actual;
  };
  // Each append goes through a fresh stream, so std::hex does not carry over to 255. The largest
  // unsigned long prints in full.
  const Case cases[] = {
    { "negative int", "x-42", (Exception("x") << -42).what() },
    { "enum zero", "x0", (Exception("x") << PLAIN_ZERO).what() },
    { "scoped enum zero", "x0", (Exception("x") << static_cast<int>(Kind::First)).what() },
    { "hex has no effect", "x255", (Exception("x") << std::hex << 255).what() },
    { "unsigned long", "x18446744073709551615", (Exception("x") << 18446744073709551615UL).what() },
    { "chained text", "a1b2", (Exception("a") << 1u << "b" << static_cast<unsigned short>(2)).what() },
  };
  for (const Case& c: cases)
  {
    EXPECT_EQ(c.expected, c.actual) << c.name;
  }
}

TEST(Exception, CopyKeepsMessage)
{
  Exception e("first");
  e << " second";
  const Exception copy(e);
  EXPECT_STREQ(e.what(), copy.what());
  EXPECT_STREQ("first second", copy.what());
}

TEST(Exception, CheckMessageNamesFunctionPathAndLine)
{
  try
  {
    throwingHelper();
    FAIL() << "no exception";
  }
  catch (const std::exception& e)
  {
    const std::string m = e.what();
    // The message starts with a newline and an ERROR header naming the function and the trimmed
    // path, and ends exactly with the streamed text after ": ".
    EXPECT_EQ(0u, m.find("\nERROR: In function \"throwingHelper\" in ../tests/CommonLib/ExceptionTest:")) << m;
    EXPECT_EQ(m.size() - std::string(": bad value 7").size(), m.rfind(": bad value 7")) << m;
  }
}

TEST(Exception, SourcePathDropsDirectoriesBeforeSourceAndTheExtension)
{
  // Everything before "source" becomes "../" and the extension is dropped; a path that is already
  // relative keeps its form.
  EXPECT_EQ("../source/Lib/CommonLib/TypeDef", exceptionSourcePath("/home/u/orvo/source/Lib/CommonLib/TypeDef.h"));
  EXPECT_EQ("../source/Lib/DecoderLib/NALread", exceptionSourcePath("../source/Lib/DecoderLib/NALread.cpp"));
}

TEST(Msg, LevelsChooseStreamAndThreshold)
{
  // The test assumes verbosity 5. At that level ERROR goes to stderr, WARNING and NOTICE go to
  // stdout without added newlines, and DETAILS prints nothing.
  ASSERT_EQ(5, g_verbosity);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  msg(ERROR, "e%d\n", 1);
  msg(WARNING, "w%d", 2);
  msg(NOTICE, "n%s", "4");
  msg(DETAILS, "never");
  // Both streams are flushed before capture ends so buffered text reaches the captured output.
  fflush(stdout);
  fflush(stderr);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ("e1\n", err);
  EXPECT_EQ("w2n4", out);
}
