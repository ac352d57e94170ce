#pragma once
// Helpers for tests that compare the text of a raised Exception.

#include "CommonLib/TypeDef.h"

#include <gtest/gtest.h>

#include <string>

// The message of the Exception that f raises; empty when it raises none.
template<class F>
std::string exceptionText(F&& f)
{
  try
  {
    f();
  }
  catch (const Exception& e)
  {
    return e.what();
  }
  return std::string();
}

// The start of the message of a check raised in function func of the source
// file path ("../source/Lib/..." without extension), up to its line.
inline std::string checkHead(const char* func, const std::string& path)
{
  return std::string("\nERROR: In function \"") + func + "\" in " + path + ":";
}

// The full message of a check raised in function func at line of path.
inline std::string checkMessage(const char* func, const std::string& path, int line, const std::string& text)
{
  return checkHead(func, path) + std::to_string(line) + ": " + text;
}

// For checks whose line is not fixed: message comes from function func of the
// source file path and ends in text.
inline void expectCheckIn(const std::string& message, const char* func, const std::string& path,
                          const std::string& text)
{
  EXPECT_EQ(0u, message.find(checkHead(func, path))) << message;
  ASSERT_GE(message.size(), text.size() + 2) << message;
  EXPECT_EQ(": " + text, message.substr(message.size() - text.size() - 2)) << message;
}

// Success when f raises an Exception whose check text (after the location) is text.
template<class F>
testing::AssertionResult raisesCheck(F&& f, const std::string& text)
{
  const std::string what   = exceptionText(f);
  const std::string suffix = ": " + text;
  if (what.size() >= suffix.size() && what.compare(what.size() - suffix.size(), suffix.size(), suffix) == 0)
  {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "expected a check ending in \"" << suffix << "\", got \"" << what << "\"";
}
