#pragma once

#include <cstdint>

namespace gas {

// One particle: position and velocity, copied field by field.
struct Point {
  double x;
  double y;
  double z;
  double Vi;  // velocity along x
  double Vj;  // velocity along y
  double Vk;  // velocity along z
};

inline constexpr std::int32_t N = 100;  // number of particles
inline constexpr std::int32_t a = 100;  // box length along x, the box spans 0 to 100
inline constexpr std::int32_t b = 10;   // box length along y
inline constexpr std::int32_t c = 10;   // box length along z
inline constexpr std::int32_t R = 3;    // particle radius, also the reach of a wall

extern std::int32_t t;  // time step, one time unit
extern double m;        // mass of every particle

extern double F;  // wall impulse sum of a step, then its measured pressure
extern double p;  // kinetic pressure of a step

extern Point* Points;      // the current state, N particles
extern Point* PointsTemp;  // the next state, N particles
extern Point* Ap;          // spare handle, used while swapping

// Creates both arrays, draws a random initial state from the clock and writes the
// initial snapshot.
void InitialPoints();

// Makes the next state current by exchanging the two array handles.
void Change();

// Moves every particle of the next state by its current velocity for one time step.
void Place();

// Reverses the velocity component across the first wall band a particle is in and adds
// the contact's impulse to F.
void Walls();

// Exchanges velocity components between particles within two radii and carries every
// particle's velocity into the next state.
void HitThePoint();

// Adds the kinetic pressure of the current state to p and ends the report line with it.
void Energy();

}  // namespace gas
