#pragma once

// The state of the gas and the phases that change it. Where each routine of the model
// lives (gas/):
//
//   state.cpp               the state's variables; Change: the swap
//   initial_draw.h/.cpp     InitialPoints, DrawPoints, Draw, PointFromDraws: the initial
//                           state and its draws
//   walls.cpp               Walls: wall reflection and wall impulse
//   pair_contacts.h/.cpp    HitThePoint, Exchange: pair contacts, the exchange rule
//   pair_search.h/.cpp      FindLastPartners, ResetPairSearch: which pairs are within
//                           reach, and the order and axis that find them fast
//   free_flight.cpp         Place: free flight
//   energy.cpp              Energy: kinetic pressure
//   step.h/.cpp             Phases, Step: the phases in their order; one step and its
//                           two report lines
//   record.h/.cpp           Record: the snapshot block of a state
//   dialogue.h/.cpp         AskForSteps, RunSteps, CloseRun: the console dialogue
//   cut.h                   Cut: whole-number truncation
//   output.h                ConsoleText, ConsoleNumber, StartSnapshot, AppendBlock,
//                           ClockSecond: all that the computation takes from outside it
//
// Below the model, format/ holds the text of numbers (number_text, WriteNumber) and of
// blocks (block_text, BlockText). Above it, native/ is the console program (main and its
// implementation of output.h) and engine/ the browser's.

#include <cstdint>

namespace gas {

// One particle: its position and its velocity.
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
inline constexpr std::int32_t S = 2 * (a * b + b * c + c * a);  // total wall area, 4200

// The two pressure scales, each applied as written, multiplying first and dividing after:
// F * kImpulseScale / (t * S) and Eks * kEnergyScale / kEnergyDivisor. Folding either into
// one factor would round differently.
// The measured pressure is ten times the wall impulse per time and wall area.
inline constexpr double kImpulseScale = 10;
// kEnergyScale / kEnergyDivisor is 0.99996 * 2 / (3 * a * b * c): 2E/3V of the box, E = Eks.
inline constexpr double kEnergyScale = 16.62;
inline constexpr double kEnergyDivisor = 249310.8;

extern std::int32_t t;  // time step, one time unit
extern double m;        // mass of every particle

extern double F;  // wall impulse sum of a step, then its measured pressure
extern double p;  // kinetic pressure of a step

extern Point* Points;      // the current state, N particles
extern Point* PointsTemp;  // the next state, N particles
extern Point* Ap;          // spare handle, used while swapping

// Makes the next state current by exchanging the two array handles.
void Change();

// Moves every particle of the next state by its current velocity for one time step.
void Place();

// Reverses the velocity component across the first wall band a particle is in and adds
// the contact's impulse to F.
void Walls();

// Exchanges velocity components between particles within two radii and carries the
// velocity of every particle whose position is finite into the next state.
void HitThePoint();

// Adds the kinetic pressure of the current state to p and writes it with the line end,
// after the measured pressure and the space that Step writes: together they make the
// step's first report line.
void Energy();

}  // namespace gas
