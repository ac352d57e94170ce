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
