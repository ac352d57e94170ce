/*
 * Tests the option parser through a Table that binds five options of different kinds to fields.
 * scan runs an argv, with "prog" put first, through scanArgv. config runs text through a stream
 * parser named my.cfg. Both return what went to standard error. The cases cover accepted
 * command-line forms, error messages and ParseFailure throws, arguments after "--",
 * configuration-line syntax and help layout.
 */
#include "Utilities/program_options_lite.h"

#include <gtest/gtest.h>

#include <sstream>

namespace po = program_options_lite;

namespace
{
// A table of a few options of every kind, two sharing the short name w.
struct Table
{
  std::string file;
  int         skip  = -5;
  bool        packed = false;
  int         warn  = -5;
  int         window = -5;
  po::Options opts;

  Table()
  {
    // WarnUnknowParameter and RespectDefDispWindow share the short name w, and -w 1 is expected to
    // set both.
    opts.addOptions()
      ("BitstreamFile,b", file, std::string(), "bitstream input file name")
      ("SkipFrames,s", skip, 0, "number of frames to skip")
      ("PYUV", packed, false, "packed output")
      ("WarnUnknowParameter,w", warn, 0, "warn")
      ("RespectDefDispWindow,w", window, 0, "window");
    po::setDefaults(opts);
  }

  // Scans the arguments (program name first) and returns what went to standard error.
  std::string scan(std::vector<const char*> args, std::list<const char*>* nonOptions = nullptr)
  {
    args.insert(args.begin(), "prog");
    po::ErrorReporter err;
    testing::internal::CaptureStderr();
    // The returned list holds the arguments not taken as options, without "prog".
    std::list<const char*> rest = po::scanArgv(opts, unsigned(args.size()), args.data(), err);
    if (nonOptions)
    {
      *nonOptions = rest;
    }
    return testing::internal::GetCapturedStderr();
  }

  std::string config(const std::string& text)
  {
    std::istringstream       in(text);
    po::ErrorReporter        err;
    po::CfgStreamParser      parser("my.cfg", opts, err);
    testing::internal::CaptureStderr();
    parser.scanStream(in);
    return testing::internal::GetCapturedStderr();
  }
};
}   // namespace

TEST(ProgramOptions, CommandLineForms)
{
  Table t;
  // A value containing a space is kept whole, -s takes the next argument, and a bare bool switch
  // becomes true.
  EXPECT_EQ("", t.scan({ "--BitstreamFile=a b.bin", "-s", "7", "--PYUV" }));
  EXPECT_EQ("a b.bin", t.file);
  EXPECT_EQ(7, t.skip);
  EXPECT_TRUE(t.packed);

  EXPECT_EQ("", t.scan({ "-w", "1" }));
  EXPECT_EQ(1, t.warn);
  EXPECT_EQ(1, t.window);

  // Text trailing a number is ignored, and an int option given no value takes 1.
  EXPECT_EQ("", t.scan({ "--SkipFrames=12abc" }));
  EXPECT_EQ(12, t.skip);
  EXPECT_EQ("", t.scan({ "--SkipFrames" }));
  EXPECT_EQ(1, t.skip);
}

TEST(ProgramOptions, CommandLineErrors)
{
  Table t;
  EXPECT_EQ("command line error: Unknown option `b' (value:`x')\n", t.scan({ "--b=x" }));
  EXPECT_EQ("command line error: Unknown option `BitstreamFile' (value:`x')\n", t.scan({ "-BitstreamFile", "x" }));
  EXPECT_EQ("command line error: Not processing option `s' without argument\n", t.scan({ "-s" }));

  for (const char* bad: { "--SkipFrames=abc", "--PYUV=true", "--PYUV=2", "--SkipFrames=99999999999" })
  {
    EXPECT_THROW(t.scan({ bad }), po::ParseFailure) << bad;
    // Ends the capture that scan began, which the throw left open.
    testing::internal::GetCapturedStderr();
  }
}

TEST(ProgramOptions, NonOptionArgumentsAndTheEndOfOptions)
{
  Table                  t;
  std::list<const char*> rest;
  // A lone "-" is a non-option, and after "--" every argument, even "--help" and "-s", is kept as
  // one.
  EXPECT_EQ("", t.scan({ "in.bin", "-", "-s", "3", "--", "--help", "-s" }, &rest));
  EXPECT_EQ(3, t.skip);
  EXPECT_EQ((std::list<std::string>{ "in.bin", "-", "--help", "-s" }), std::list<std::string>(rest.begin(), rest.end()));
}

TEST(ProgramOptions, ConfigurationLines)
{
  Table t;
  // Blanks around names and values are dropped and a blank-led '#' starts a comment, but "b#c" and
  // its inner double space stay in the value.
  EXPECT_EQ("", t.config("   SkipFrames : \t 3   # three\n\n# comment\n  \nBitstreamFile: a  b#c # rest\n"));
  EXPECT_EQ(3, t.skip);
  EXPECT_EQ("a  b#c", t.file);

  EXPECT_EQ("my.cfg:1 warning: line formatting error\n", t.config("SkipFrames 3\n"));
  EXPECT_EQ("my.cfg:2 warning: line formatting error\n", t.config("\nSkipFrames:   \n"));
  // A value that is only a comment warns of no value, while an unknown name is an error.
  EXPECT_EQ("my.cfg:1 warning: no value found\n", t.config("SkipFrames: #none\n"));
  EXPECT_EQ("my.cfg:1 error: Unknown option `s' (value:`4')\n", t.config("s: 4\n"));

  po::ErrorReporter err;
  testing::internal::CaptureStderr();
  po::parseConfigFile(t.opts, "/nonexistent/dir/x.cfg", err);
  EXPECT_EQ("/nonexistent/dir/x.cfg error: Failed to open config file\n", testing::internal::GetCapturedStderr());
  // A file that cannot be opened is reported and marks the reporter as errored.
  EXPECT_TRUE(err.m_errored);
}

TEST(ProgramOptions, HelpLayout)
{
  int         a = 0, b = 0, c = 0;
  po::Options opts;
  opts.addOptions()
    ("Short,s", a, 0, "one two three four five six seven")
    ("AVeryLongOptionNameThatExceedsTheColumn", b, 0, "first\nsecond")
    ("NoHelp", c, 0);
  std::ostringstream out;
  po::doHelp(out, opts, 40);
  // Name columns: "-s,   --Short" (the short name padded to 3), "      --AVery..." (46),
  // "      --NoHelp"; the option
  // width is min(46 + 2, 31) + 2 = 33, leaving 7 columns of description.
  const std::string pad(33, ' ');
  // Descriptions wrap at word breaks into the 7 remaining columns, a name wider than the option
  // column puts its description on the next lines, and an option without help prints only its
  // name.
  EXPECT_EQ("  -s,   --Short" + std::string(33 - 15, ' ') + "one two\n" + pad + "three\n" + pad + "four\n" + pad
              + "five\n" + pad + "six\n" + pad + "seven\n"
              + "        --AVeryLongOptionNameThatExceedsTheColumn\n" + pad + "first\n" + pad + "second\n"
              + "        --NoHelp\n",
            out.str());
}
