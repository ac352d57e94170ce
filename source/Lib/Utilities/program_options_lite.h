#pragma once
// A small option library: typed options bound to variables, registered
// under comma-separated long and short names with a default and a help
// text; filled from a command line or a configuration file; printed as a
// formatted help.

#include <exception>
#include <iostream>
#include <list>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace program_options_lite
{
// A value that its option cannot convert.
struct ParseFailure : public std::exception
{
  ParseFailure(std::string nameSpec, std::string value) : m_nameSpec(std::move(nameSpec)), m_value(std::move(value)) {}
  const char* what() const noexcept override { return "Option Parse Failure"; }

  std::string m_nameSpec;
  std::string m_value;
};

struct OptionBase
{
  OptionBase(const std::string& nameSpec, const std::string& help) : m_nameSpec(nameSpec), m_help(help) {}
  virtual ~OptionBase() = default;

  virtual void parse(const std::string& value) = 0;
  virtual void setDefault()                    = 0;

  std::string m_nameSpec;
  std::string m_help;
};

template<typename T>
struct Option : public OptionBase
{
  Option(const std::string& nameSpec, T& storage, T defaultValue, const std::string& help)
    : OptionBase(nameSpec, help), m_storage(storage), m_default(defaultValue)
  {
  }

  // Formatted stream input: leading white space skipped, trailing characters ignored.
  void parse(const std::string& value) override
  {
    std::istringstream in(value);
    in >> m_storage;
    if (in.fail())
    {
      throw ParseFailure(m_nameSpec, value);
    }
  }
  void setDefault() override { m_storage = m_default; }

  T& m_storage;
  T  m_default;
};

// A string option takes the whole text, white space included.
template<>
inline void Option<std::string>::parse(const std::string& value)
{
  m_storage = value;
}

struct OptionNames
{
  OptionNames() = default;
  OptionNames(const OptionNames&)            = delete;
  OptionNames& operator=(const OptionNames&) = delete;
  ~OptionNames() { delete opt; }

  std::list<std::string> optLong;
  std::list<std::string> optShort;
  OptionBase*            opt = nullptr;
};

class Options
{
public:
  // Registration chain: opts.addOptions()("Name,n", var, default, "help")...
  struct OptionSpecific
  {
    explicit OptionSpecific(Options& parent) : m_parent(parent) {}

    template<typename T>
    OptionSpecific& operator()(const std::string& name, T& storage, T defaultValue, const std::string& help = "")
    {
      m_parent.addOption(new Option<T>(name, storage, defaultValue, help));
      return *this;
    }

    Options& m_parent;
  };

  Options() = default;
  Options(const Options&)            = delete;
  Options& operator=(const Options&) = delete;
  ~Options();

  OptionSpecific addOptions() { return OptionSpecific(*this); }
  void           addOption(OptionBase* opt);

  typedef std::list<OptionNames*>                     NamesPtrList;
  typedef std::map<std::string, NamesPtrList>         NamesMap;

  NamesPtrList m_list;
  NamesMap     m_longMap;
  NamesMap     m_shortMap;
};

struct ErrorReporter
{
  virtual ~ErrorReporter() = default;
  // Both write the location and the kind; the caller writes the rest of the line.
  virtual std::ostream& error(const std::string& where);
  virtual std::ostream& warn(const std::string& where);

  bool m_errored = false;
};

struct OptionWriter
{
  OptionWriter(Options& opts, ErrorReporter& err) : m_options(opts), m_errorReporter(err) {}
  virtual ~OptionWriter() = default;

  virtual const std::string where() = 0;

  bool storePair(bool allowLong, bool allowShort, const std::string& name, const std::string& value);

  Options&       m_options;
  ErrorReporter& m_errorReporter;
};

struct ArgvParser : public OptionWriter
{
  using OptionWriter::OptionWriter;

  const std::string where() override { return "command line"; }

  unsigned parseGNU(unsigned argc, const char* argv[]);
  unsigned parseSHORT(unsigned argc, const char* argv[]);
};

struct CfgStreamParser : public OptionWriter
{
  CfgStreamParser(const std::string& fileName, Options& opts, ErrorReporter& err)
    : OptionWriter(opts, err), m_fileName(fileName)
  {
  }

  const std::string where() override { return m_fileName + ":" + std::to_string(m_lineNumber); }

  void scanLine(std::string& line);
  void scanStream(std::istream& in);

  std::string m_fileName;
  int         m_lineNumber = 0;
};

void setDefaults(Options& opts);
// The arguments that are not options, in order.
std::list<const char*> scanArgv(Options& opts, unsigned argc, const char* argv[], ErrorReporter& errorReporter);
void parseConfigFile(Options& opts, const std::string& fileName, ErrorReporter& errorReporter);
void doHelp(std::ostream& out, Options& opts, unsigned columns = 80);
}   // namespace program_options_lite
