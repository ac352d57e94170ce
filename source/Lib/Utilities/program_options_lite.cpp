/*
 * Implements registration, lookup, parsing and help for the option library. addOption splits each
 * option's name spec into short and long names and indexes one shared OptionNames record in both
 * maps, while m_list owns the records. OptionWriter::storePair looks a name up and hands the value
 * to every option registered under it. ArgvParser reads --name=value and -n value arguments,
 * CfgStreamParser reads "name: value" lines, and doHelp lays out the names and help text in two
 * columns.
 */
#include "program_options_lite.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace program_options_lite
{
namespace
{
const char* const WHITE_SPACE = " \t\n\r";
const char        GRAVE       = '`';

// The name column of one option's help line.
std::string nameColumn(const OptionNames& entry)
{
  // Worked example: short "n" and long "Name" give "-n,   --Name", padded so that long names line
  // up. An option without a short name gets six spaces, the same width. Only the first name of
  // each kind is shown.
  const size_t shortPad = 3;
  std::string  col;
  if (!entry.optShort.empty())
  {
    col += "-" + entry.optShort.front();
    if (!entry.optLong.empty())
    {
      col += ", ";
    }
    const size_t len = entry.optShort.front().size();
    if (len < shortPad)
    {
      col.append(shortPad - len, ' ');
    }
  }
  else
  {
    col.append(6, ' ');
  }
  if (!entry.optLong.empty())
  {
    col += "--" + entry.optLong.front();
  }
  return col;
}

// Appends the help text to line, wrapped to descWidth columns and indented to optWidth.
void appendWrappedHelp(std::ostringstream& line, size_t currLength, const std::string& help, size_t optWidth,
                       size_t descWidth)
{
  // Worked example: with descWidth 10, "alpha beta gamma" breaks at the space at index 10 into
  // "alpha beta", then "gamma". A word longer than descWidth is cut hard at descWidth. Newlines
  // inside the help end a line as they stand.
  size_t start = 0;
  while (start < help.size())
  {
    line << std::string(optWidth > currLength ? optWidth - currLength : 0, ' ');
    currLength = 0;
    const size_t newline = help.find('\n', start);
    if (newline != std::string::npos)
    {
      line << help.substr(start, newline + 1 - start);
      start = newline + 1;
      continue;
    }
    if (start + descWidth > help.size())
    {
      line << help.substr(start);
      return;
    }
    size_t split = help.rfind(' ', start + descWidth);
    if (split != std::string::npos)
    {
      while (split > 0 && help[split - 1] == ' ')
      {
        split--;
      }
    }
    const bool forced = split == std::string::npos || split <= start;
    if (forced)
    {
      split = start + descWidth;
    }
    line << help.substr(start, split - start);
    // After a break at a space, the following spaces are skipped; after a hard cut, the next line
    // starts right at the cut.
    start = forced ? split : std::min(help.find_first_not_of(' ', split), help.size());
    if (start < help.size())
    {
      line << '\n';
    }
  }
}
}   // namespace

Options::~Options()
{
  for (OptionNames* names: m_list)
  {
    // Deleting each record also deletes its option. The maps hold the same pointers and own none
    // of them.
    delete names;
  }
}

void Options::addOption(OptionBase* opt)
{
  OptionNames* names = new OptionNames();
  names->opt         = opt;
  std::string spec   = opt->m_nameSpec;
  size_t      begin  = 0;
  // The condition "begin <= size" yields a part even for an empty spec or a trailing comma, which
  // registers an empty long name.
  while (begin <= spec.size())
  {
    size_t end = spec.find(',', begin);
    end        = end == std::string::npos ? spec.size() : end;
    std::string part = spec.substr(begin, end - begin);
    bool forceShort = false;
    if (!part.empty() && part[0] == '-')
    {
      part.erase(0, 1);
      forceShort = true;
    }
    // A leading "-" forces a short name of any length ("-xy" gives short "xy"); otherwise only
    // one-character parts are short.
    if (forceShort || part.size() == 1)
    {
      names->optShort.push_back(part);
      m_shortMap[part].push_back(names);
    }
    else
    {
      names->optLong.push_back(part);
      m_longMap[part].push_back(names);
    }
    begin = end + 1;
  }
  m_list.push_back(names);
}

std::ostream& ErrorReporter::error(const std::string& where)
{
  m_errored = true;
  std::cerr << where << " error: ";
  return std::cerr;
}

std::ostream& ErrorReporter::warn(const std::string& where)
{
  std::cerr << where << " warning: ";
  return std::cerr;
}

bool OptionWriter::storePair(bool allowLong, bool allowShort, const std::string& name, const std::string& value)
{
  const Options::NamesPtrList* found = nullptr;
  if (allowLong)
  {
    const auto it = m_options.m_longMap.find(name);
    found         = it != m_options.m_longMap.end() ? &it->second : nullptr;
  }
  if (allowShort && found == nullptr)
  {
    const auto it = m_options.m_shortMap.find(name);
    found         = it != m_options.m_shortMap.end() ? &it->second : nullptr;
  }
  if (found == nullptr)
  {
    m_errorReporter.error(where()) << "Unknown option " << GRAVE << name << "' (value:" << GRAVE << value << "')\n";
    return false;
  }
  // A name that several options share sets all of them. A value an option cannot convert throws
  // ParseFailure out of this call.
  for (OptionNames* names: *found)
  {
    names->opt->parse(value);
  }
  return true;
}

unsigned ArgvParser::parseGNU(unsigned argc, const char* argv[])
{
  const std::string arg(argv[0]);
  const size_t      nameStart = arg.find_first_not_of('-');
  const size_t      equals    = arg.find('=');
  // Dashes alone name nothing: the empty name is reported as unknown.
  const std::string name =
    nameStart == std::string::npos ? std::string() : arg.substr(nameStart, equals == std::string::npos ? equals : equals - nameStart);
  // Worked example: "--Name=5" gives name "Name" and value "5", while "--Flag" gives value "1".
  // Only long names are looked up, and 0 extra arguments are consumed.
  const std::string value = equals == std::string::npos ? "1" : arg.substr(equals + 1);
  storePair(true, false, name, value);
  return 0;
}

unsigned ArgvParser::parseSHORT(unsigned argc, const char* argv[])
{
  const std::string arg(argv[0]);
  const size_t      nameStart = arg.find_first_not_of('-');
  const std::string name      = nameStart == std::string::npos ? std::string() : arg.substr(nameStart);
  if (argc == 1)
  {
    m_errorReporter.error(where()) << "Not processing option " << GRAVE << name << "' without argument\n";
    return 0;
  }
  // The next argument is always taken as the value, even if it starts with "-", and the 1 returned
  // makes scanArgv skip it.
  storePair(false, true, name, argv[1]);
  return 1;
}

std::list<const char*> scanArgv(Options& opts, unsigned argc, const char* argv[], ErrorReporter& errorReporter)
{
  ArgvParser             parser(opts, errorReporter);
  std::list<const char*> nonOptions;
  // argv[0] is skipped. A lone "-" and any argument not starting with "-" are non-options, and
  // "--" makes every later argument one.
  for (unsigned i = 1; i < argc; i++)
  {
    if (argv[i][0] != '-' || argv[i][1] == '\0')
    {
      nonOptions.push_back(argv[i]);
    }
    else if (argv[i][1] != '-')
    {
      i += parser.parseSHORT(argc - i, &argv[i]);
    }
    else if (argv[i][2] == '\0')
    {
      for (i++; i < argc; i++)
      {
        nonOptions.push_back(argv[i]);
      }
    }
    else
    {
      parser.parseGNU(argc - i, &argv[i]);
    }
  }
  return nonOptions;
}

void CfgStreamParser::scanLine(std::string& line)
{
  // Lines that are blank or start with '#' are ignored.
  size_t start = line.find_first_not_of(WHITE_SPACE);
  if (start == std::string::npos || line[start] == '#')
  {
    return;
  }
  const size_t nameEnd = line.find_first_of(std::string(":") + WHITE_SPACE, start);
  const std::string name = line.substr(start, nameEnd == std::string::npos ? std::string::npos : nameEnd - start);
  size_t pos = nameEnd == std::string::npos ? std::string::npos : line.find_first_not_of(WHITE_SPACE, nameEnd);
  if (pos == std::string::npos || line[pos] != ':')
  {
    m_errorReporter.warn(where()) << "line formatting error\n";
    return;
  }
  pos = line.find_first_not_of(WHITE_SPACE, pos + 1);
  if (pos == std::string::npos)
  {
    m_errorReporter.warn(where()) << "line formatting error\n";
    return;
  }
  // The value runs word by word up to a word that starts a comment.
  const size_t valueStart = pos;
  size_t       valueEnd   = pos;
  // Worked example: "Name : a b  # note" gives value "a b", keeping inner spaces and dropping
  // trailing ones. A '#' only starts a comment at the start of a word, so "a#b" stays whole.
  while (pos != std::string::npos && line[pos] != '#')
  {
    const size_t wordEnd = line.find_first_of(WHITE_SPACE, pos);
    valueEnd             = wordEnd == std::string::npos ? line.size() : wordEnd;
    pos                  = wordEnd == std::string::npos ? std::string::npos : line.find_first_not_of(WHITE_SPACE, wordEnd);
  }
  if (valueEnd == valueStart)
  {
    m_errorReporter.warn(where()) << "no value found\n";
    return;
  }
  storePair(true, false, name, line.substr(valueStart, valueEnd - valueStart));
}

void CfgStreamParser::scanStream(std::istream& in)
{
  std::string line;
  while (true)
  {
    // The count rises before each read, so where() reports the 1-based number of the line being
    // scanned. A last line without a newline is still scanned, since getline then sets only eof.
    m_lineNumber++;
    std::getline(in, line);
    if (in.fail())
    {
      return;
    }
    scanLine(line);
  }
}

void setDefaults(Options& opts)
{
  for (OptionNames* names: opts.m_list)
  {
    names->opt->setDefault();
  }
}

void parseConfigFile(Options& opts, const std::string& fileName, ErrorReporter& errorReporter)
{
  std::ifstream in(fileName);
  if (!in)
  {
    // error sets m_errored, so the caller can tell that the file was missing.
    errorReporter.error(fileName) << "Failed to open config file\n";
    return;
  }
  CfgStreamParser parser(fileName, opts, errorReporter);
  parser.scanStream(in);
}

void doHelp(std::ostream& out, Options& opts, unsigned columns)
{
  size_t longest = 0;
  for (const OptionNames* names: opts.m_list)
  {
    longest = std::max(longest, nameColumn(*names).size());
  }
  // Worked example: a longest name column of 12 gives optWidth 16, which includes the two leading
  // spaces. The cap keeps long names from pushing help past column 33; descWidth is at least 1.
  const size_t optWidth  = std::min<size_t>(longest + 2, 31) + 2;
  const size_t descWidth = columns > optWidth ? columns - optWidth : 1;

  for (const OptionNames* names: opts.m_list)
  {
    std::ostringstream line;
    line << "  " << nameColumn(*names);
    const std::string& help = names->opt->m_help;
    if (!help.empty())
    {
      size_t currLength = line.str().size();
      // A name column wider than optWidth starts its help on the next line.
      if (currLength > optWidth)
      {
        line << '\n';
        currLength = 0;
      }
      appendWrappedHelp(line, currLength, help, optWidth, descWidth);
    }
    out << line.str() << std::endl;
  }
}
}   // namespace program_options_lite
