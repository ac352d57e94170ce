#include "TypeDef.h"

std::string exceptionSourcePath(const char* file)
{
  // Messages name files relative to the build folder and without extension,
  // whatever absolute path the compiler was given.
  std::string path(file);
  for (const char* root: { "source/", "tests/" })
  {
    const size_t at = path.rfind(root);
    if (at != std::string::npos)
    {
      path = "../" + path.substr(at);
      break;
    }
  }
  const size_t slash = path.rfind('/');
  const size_t dot   = path.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
  {
    path.erase(dot);
  }
  return path;
}

void throwStaticVectorError(const char* func, int line, const char* text)
{
  THROW_AT(func, STATIC_VECTOR_PATH, line, text);
}
