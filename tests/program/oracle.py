"""An independent re-computation of a run from its first snapshot block.

The initial state is drawn from integers 0..32767 as r / 32767 * span + offset, and six
significant digits are enough to tell every such draw from its neighbours, so the first
block of result.txt gives back the exact initial doubles. From there the rules of a step
are applied in plain Python floats (IEEE doubles, evaluated in the order written), and
the console text and the whole file follow.
"""

import math
import re

N = 100
DRAW_MAX = 32767
INT32_MIN = -2147483648

_EXPONENT = re.compile(r"e([+-])(\d+)$")


def number_text(v):
    """The program's number text: %.6g with at least three exponent digits."""
    if math.isnan(v):
        return "nan"
    s = "%.6g" % v
    return _EXPONENT.sub(lambda m: "e" + m.group(1) + m.group(2).rjust(3, "0"), s)


def cut(v):
    """Whole-number truncation: toward zero, the lowest 32-bit value outside the range."""
    if not (-2147483649.0 < v < 2147483648.0):
        return INT32_MIN
    return int(v)


# The six fields of a particle: (span, offset) of the draw that makes each one.
_DRAW_MAPS = [(99.0, 1.0), (9.0, 1.0), (9.0, 1.0), (20.0, -10.0), (20.0, -10.0), (20.0, -10.0)]


def _from_draw(r, span, offset):
    return r / DRAW_MAX * span + offset


def recover_draw(text, span, offset):
    """The one draw whose value prints as text."""
    guess = (float(text) - offset) / span * DRAW_MAX
    matches = [r for r in range(int(guess) - 3, int(guess) + 4)
               if 0 <= r <= DRAW_MAX and number_text(_from_draw(r, span, offset)) == text]
    if len(matches) != 1:
        raise ValueError("no single draw prints as %r: %r" % (text, matches))
    return matches[0]


def initial_state(result_text):
    """The exact initial particles, recovered from the first block of result.txt."""
    lines = result_text.split("\n")[:N]
    state = []
    for line in lines:
        fields = line.split(" ")
        if len(fields) != 7 or fields[6] != "":
            raise ValueError("not a particle line: %r" % line)
        state.append([_from_draw(recover_draw(f, *m), *m) for f, m in zip(fields, _DRAW_MAPS)])
    return state


# The two pressure scales are written out here, not taken from the program's header: the
# re-computation stands on its own, so a wrong constant in the program cannot hide behind
# the same one here.
def measured_pressure(impulse, t):
    """The wall impulse sum of a step as a pressure: times 10 first, then over t * S."""
    return impulse * 10 / (t * 4200)


def kinetic_pressure(energy):
    """The kinetic energy sum as a pressure: times 16.62 first, then over 249310.8."""
    return energy * 16.62 / 249310.8


def block_text(state):
    return "".join("".join(number_text(v) + " " for v in q) + "\n" for q in state) + "\n"


def run(initial, k):
    """The console text (after the prompt line) and the whole file of a run of k steps."""
    X, Y, Z, VI, VJ, VK = range(6)
    m = 0.01
    t = 1
    points = [list(q) for q in initial]
    temp = [list(q) for q in initial]
    console = []
    blocks = [block_text(points)]
    for _ in range(k):
        F = 0.0
        # Walls: the first band that holds reverses its component in both arrays.
        for i in range(N):
            q = points[i]
            if q[X] < 3:
                comp = VI
            elif q[Y] < 3:
                comp = VJ
            elif q[Z] < 3:
                comp = VK
            elif 100 - q[X] < 3:
                comp = VI
            elif 10 - q[Y] < 3:
                comp = VJ
            elif 10 - q[Z] < 3:
                comp = VK
            else:
                continue
            temp[i][comp] = -q[comp]
            q[comp] = -q[comp]
            F = F + math.sqrt((q[VI] * q[VI] + q[VJ] * q[VJ]) + q[VK] * q[VK]) * (m + m)
        # Pair contacts, self-pairs included, reading only the current state.
        for i in range(N):
            a = points[i]
            for j in range(i, N):
                b = points[j]
                dx, dy, dz = a[X] - b[X], a[Y] - b[Y], a[Z] - b[Z]
                if not math.sqrt((dx * dx + dy * dy) + dz * dz) <= 6:
                    continue
                e = [cut(dx), cut(dy), cut(dz)]
                for axis, v in enumerate((VI, VJ, VK)):
                    mine = cut(a[v] * e[axis])
                    theirs = cut(b[v] * e[axis])
                    temp[i][v] = a[v] - mine + theirs
                    temp[j][v] = b[v] + mine - theirs
        # Free flight.
        for i in range(N):
            for pos, vel in ((X, VI), (Y, VJ), (Z, VK)):
                temp[i][pos] = points[i][pos] + points[i][vel] * t
        points, temp = temp, points
        blocks.append(block_text(points))
        F = measured_pressure(F, t)
        Eks = 0.0
        for q in points:
            Eks = Eks + ((q[VI] * q[VI] + q[VJ] * q[VJ]) + q[VK] * q[VK]) * (m / 2)
        p = kinetic_pressure(Eks) + 0.0
        console.append(number_text(F) + " " + number_text(p) + "\n")
        console.append(" " + number_text(F - p) + "\n")
    return "".join(console), "".join(blocks)
