#pragma once
// Basic types of the decoding library: the exception every consistency check
// raises, the check macros, the component enumerations and static_vector.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>

typedef int16_t Pel;        // one sample
typedef int32_t TCoeff;     // one transform coefficient
typedef int32_t Intermediate_Int;

class Exception : public std::exception
{
public:
  explicit Exception(const std::string& s) : m_str(s) {}
  Exception(const Exception&) = default;
  ~Exception() noexcept override = default;

  const char* what() const noexcept override { return m_str.c_str(); }

  // Every append formats with a fresh stream, so a manipulator streamed on its
  // own (std::hex, std::setw, ...) has no effect on later appends.
  template<typename T>
  Exception& operator<<(const T& value)
  {
    std::ostringstream oss;
    oss << value;
    m_str += oss.str();
    return *this;
  }

private:
  std::string m_str;
};

// "../source/Lib/CommonLib/TypeDef" from the compiler's path of a source file.
std::string exceptionSourcePath(const char* file);

#define ORVO_UNLIKELY(c) __builtin_expect(!!(c), 0)

#define THROW_AT(func, path, line, text)                                                          \
  throw(Exception("\nERROR: In function \"") << func << "\" in " << path << ":" << line << ": " << text)

#define THROW(text) THROW_AT(__func__, exceptionSourcePath(__FILE__), __LINE__, text)

// The condition is a plain comparison; the message is only built when it holds.
#define CHECK(cond, text)                                                                         \
  do                                                                                              \
  {                                                                                               \
    if (ORVO_UNLIKELY(cond))                                                                      \
    {                                                                                             \
      THROW(text);                                                                                \
    }                                                                                             \
  } while (0)

// For checks whose function, path and line are fixed parts of their message.
#define CHECK_AT(cond, func, path, line, text)                                                    \
  do                                                                                              \
  {                                                                                               \
    if (ORVO_UNLIKELY(cond))                                                                      \
    {                                                                                             \
      THROW_AT(func, path, line, text);                                                           \
    }                                                                                             \
  } while (0)

enum ChromaFormat : int32_t
{
  CHROMA_400        = 0,
  CHROMA_420        = 1,
  CHROMA_422        = 2,
  CHROMA_444        = 3,
  NUM_CHROMA_FORMAT = 4
};

enum ComponentID : int32_t
{
  COMPONENT_Y         = 0,
  COMPONENT_Cb        = 1,
  COMPONENT_Cr        = 2,
  MAX_NUM_COMPONENT   = 3,
  MAX_NUM_TBLOCKS     = MAX_NUM_COMPONENT
};

enum ChannelType : int32_t
{
  CHANNEL_TYPE_LUMA    = 0,
  CHANNEL_TYPE_CHROMA  = 1,
  MAX_NUM_CHANNEL_TYPE = 2
};

// Clipping range of one component.
struct ClpRng
{
  int min = 0;
  int max = 0;
  int bd  = 0;
  int n   = 0;
};

// Clipping ranges of the three components.
struct ClpRngs
{
  ClpRng comp[MAX_NUM_COMPONENT];
  bool   used   = false;
  bool   chroma = false;
};

// Bit depth per channel type.
struct BitDepths
{
  int recon[MAX_NUM_CHANNEL_TYPE] = { 0, 0 };
};

static const char* const STATIC_VECTOR_PATH = "../source/Lib/CommonLib/TypeDef";

// The failure of a static_vector access check, out of line, so that the
// element accessors stay small enough to inline.
[[noreturn]] __attribute__((cold, noinline)) void throwStaticVectorError(const char* func, int line,
                                                                         const char* text);

// Fixed-capacity vector kept in place. Every access is tested against the
// current count, in every build.
template<typename T, size_t N>
class static_vector
{
public:
  typedef T*       iterator;
  typedef const T* const_iterator;
  typedef T        value_type;
  typedef size_t   size_type;

  static_vector() = default;
  static_vector(std::initializer_list<T> list)
  {
    CHECK_AT(list.size() > N, "static_vector", STATIC_VECTOR_PATH, 1372, "capacity exceeded");
    for (const T& v : list)
    {
      _arr[_size++] = v;
    }
  }

  void resize(size_t n)
  {
    CHECK_AT(n > N, "resize", STATIC_VECTOR_PATH, 1386, "capacity exceeded");
    for (size_t i = _size; i < n; i++)
    {
      _arr[i] = T();
    }
    _size = n;
  }
  void push_back(const T& v)
  {
    CHECK_AT(_size >= N, "push_back", STATIC_VECTOR_PATH, 1389, "capacity exceeded");
    _arr[_size++] = v;
  }
  void push_back(T&& v)
  {
    CHECK_AT(_size >= N, "push_back", STATIC_VECTOR_PATH, 1390, "capacity exceeded");
    _arr[_size++] = std::move(v);
  }
  void pop_back()
  {
    CHECK_AT(_size == 0, "pop_back", STATIC_VECTOR_PATH, 1391, "calling pop_back on an empty vector");
    _size--;
  }
  void clear() { _size = 0; }

  T& operator[](size_t i)
  {
    if (ORVO_UNLIKELY(i >= _size))
    {
      throwStaticVectorError("operator[]", 1396, "Trying to access an out-of-bound-element");
    }
    return _arr[i];
  }
  const T& operator[](size_t i) const
  {
    if (ORVO_UNLIKELY(i >= _size))
    {
      throwStaticVectorError("operator[]", 1397, "Trying to access an out-of-bound-element");
    }
    return _arr[i];
  }
  T& back()
  {
    if (ORVO_UNLIKELY(_size == 0))
    {
      throwStaticVectorError("back", 1400, "Trying to access the last element of an empty vector");
    }
    return _arr[_size - 1];
  }
  const T& back() const
  {
    if (ORVO_UNLIKELY(_size == 0))
    {
      throwStaticVectorError("back", 1401, "Trying to access the last element of an empty vector");
    }
    return _arr[_size - 1];
  }

  size_t size() const { return _size; }
  bool   empty() const { return _size == 0; }
  constexpr size_t max_size() const { return N; }
  constexpr size_t capacity() const { return N; }

  T*       data() { return _arr; }
  const T* data() const { return _arr; }
  iterator       begin() { return _arr; }
  iterator       end() { return _arr + _size; }
  const_iterator begin() const { return _arr; }
  const_iterator end() const { return _arr + _size; }

private:
  T      _arr[N] = {};
  size_t _size   = 0;
};
