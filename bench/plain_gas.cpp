// A plain implementation of the program's rules in one file, for the whole-run
// comparison (tools/compare-run and a test): number text through snprintf, the snapshot file
// through fopen, fprintf per line and fclose per block, and the console through printf
// and fflush per line. For the same clock it writes the same bytes as gas; it has none
// of gas's handling of write failures or of unusual input. It shares no code with gas,
// not even the constants and the pressure scales, which it writes out on its own, so
// that the byte-for-byte comparison can show a fault in either.

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>

namespace {

struct Point {
  double x, y, z, Vi, Vj, Vk;
};

constexpr std::int32_t N = 100;
constexpr std::int32_t a = 100, b = 10, c = 10, R = 3;
constexpr std::int32_t t = 1;
constexpr double m = 0.01;

Point first[N], second[N];
Point* Points = first;
Point* PointsTemp = second;
double F = 0, p = 0;

// Toward zero; NaN and values beyond the 32-bit range give the lowest 32-bit value.
std::int32_t Cut(double v) {
  if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

// %.6g with an exponent of at least three digits; every NaN is "nan". out holds 32.
void Text(double v, char* out) {
  if (std::isnan(v)) {
    std::strcpy(out, "nan");
    return;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  const char* e = std::strchr(buf, 'e');
  if (e == nullptr) {
    std::strcpy(out, buf);
    return;
  }
  const char* digits = e + 2;
  const std::size_t head = static_cast<std::size_t>(digits - buf);
  std::memcpy(out, buf, head);
  char* o = out + head;
  for (std::size_t n = std::strlen(digits); n < 3; ++n) *o++ = '0';
  std::strcpy(o, digits);
}

void WriteBlock(const char* mode) {
  std::FILE* f = std::fopen("result.txt", mode);
  if (f == nullptr) return;
  for (std::int32_t i = 0; i < N; ++i) {
    const Point& q = Points[i];
    char x[32], y[32], z[32], vi[32], vj[32], vk[32];
    Text(q.x, x);
    Text(q.y, y);
    Text(q.z, z);
    Text(q.Vi, vi);
    Text(q.Vj, vj);
    Text(q.Vk, vk);
    std::fprintf(f, "%s %s %s %s %s %s \n", x, y, z, vi, vj, vk);
  }
  std::fprintf(f, "\n");
  std::fclose(f);
}

double Unit(std::int32_t r) { return static_cast<double>(r) / 32767.0; }

void InitialPoints() {
  std::mt19937 engine(static_cast<std::uint32_t>(std::time(nullptr)));
  for (std::int32_t i = 0; i < N; ++i) {
    std::int32_t r[6];
    for (auto& value : r) value = static_cast<std::int32_t>(engine() >> 17);
    Point& q = Points[i];
    q.x = Unit(r[0]) * (a - 1) + 1;
    q.y = Unit(r[1]) * (b - 1) + 1;
    q.z = Unit(r[2]) * (c - 1) + 1;
    q.Vi = Unit(r[3]) * 20 - 10;
    q.Vj = Unit(r[4]) * 20 - 10;
    q.Vk = Unit(r[5]) * 20 - 10;
    PointsTemp[i] = q;
  }
  WriteBlock("w");
}

void Reverse(double Point::*component, std::int32_t i) {
  PointsTemp[i].*component = -(Points[i].*component);
  Points[i].*component = -(Points[i].*component);
}

void Walls() {
  for (std::int32_t i = 0; i < N; ++i) {
    const Point& q = Points[i];
    double Point::*component = nullptr;
    if (q.x < R) {
      component = &Point::Vi;
    } else if (q.y < R) {
      component = &Point::Vj;
    } else if (q.z < R) {
      component = &Point::Vk;
    } else if (a - q.x < R) {
      component = &Point::Vi;
    } else if (b - q.y < R) {
      component = &Point::Vj;
    } else if (c - q.z < R) {
      component = &Point::Vk;
    } else {
      continue;
    }
    Reverse(component, i);
    F = F + std::sqrt((q.Vi * q.Vi + q.Vj * q.Vj) + q.Vk * q.Vk) * (m + m);
  }
}

void HitThePoint() {
  const double reach = static_cast<double>(2 * R) * static_cast<double>(2 * R);
  for (std::int32_t i = 0; i < N; ++i) {
    const Point& pi = Points[i];
    for (std::int32_t j = i; j < N; ++j) {
      const Point& pj = Points[j];
      const double dx = pi.x - pj.x;
      const double dy = pi.y - pj.y;
      const double dz = pi.z - pj.z;
      if (!((dx * dx + dy * dy) + dz * dz <= reach)) continue;
      const std::int32_t ex = Cut(dx), ey = Cut(dy), ez = Cut(dz);
      const std::int32_t Vx = Cut(pi.Vi * ex), Vy = Cut(pi.Vj * ey), Vz = Cut(pi.Vk * ez);
      const std::int32_t Vx1 = Cut(pj.Vi * ex), Vy1 = Cut(pj.Vj * ey), Vz1 = Cut(pj.Vk * ez);
      PointsTemp[i].Vi = pi.Vi - Vx + Vx1;
      PointsTemp[i].Vj = pi.Vj - Vy + Vy1;
      PointsTemp[i].Vk = pi.Vk - Vz + Vz1;
      PointsTemp[j].Vi = pj.Vi + Vx - Vx1;
      PointsTemp[j].Vj = pj.Vj + Vy - Vy1;
      PointsTemp[j].Vk = pj.Vk + Vz - Vz1;
    }
  }
}

void Place() {
  for (std::int32_t i = 0; i < N; ++i) {
    PointsTemp[i].x = Points[i].x + Points[i].Vi * t;
    PointsTemp[i].y = Points[i].y + Points[i].Vj * t;
    PointsTemp[i].z = Points[i].z + Points[i].Vk * t;
  }
}

void Change() {
  Point* Ap = PointsTemp;
  PointsTemp = Points;
  Points = Ap;
}

void Energy() {
  double Eks = 0;
  for (std::int32_t i = 0; i < N; ++i) {
    const Point& q = Points[i];
    Eks = Eks + ((q.Vi * q.Vi + q.Vj * q.Vj) + q.Vk * q.Vk) * (m / 2);
  }
  p = Eks * 16.62 / 249310.8 + p;
}

// The count as strtol reads it, held to the 32-bit range.
bool ReadCount(std::int32_t& k) {
  char line[256];
  if (std::fgets(line, sizeof line, stdin) == nullptr) return false;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(line, &end, 10);
  if (end == line) return false;
  k = value > INT32_MAX   ? INT32_MAX
      : value < INT32_MIN ? INT32_MIN
                          : static_cast<std::int32_t>(value);
  return true;
}

}  // namespace

int main() {
  std::printf("Enter number of steps\n");
  std::fflush(stdout);
  std::int32_t k = 0;
  if (!ReadCount(k)) return 1;
  InitialPoints();
  for (std::int32_t st = 0; st < k; ++st) {
    Walls();
    HitThePoint();
    Place();
    Change();
    WriteBlock("a");
    F = F * 10 / static_cast<double>(t * 2 * (a * b + b * c + c * a));
    Energy();
    char f[32], q[32], d[32];
    Text(F, f);
    Text(p, q);
    Text(F - p, d);
    std::printf("%s %s\n", f, q);
    std::fflush(stdout);
    std::printf(" %s\n", d);
    std::fflush(stdout);
    F = 0;
    p = 0;
  }
  std::printf("Hello world!\n");
  std::fflush(stdout);
  return 0;
}
