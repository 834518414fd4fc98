"""The profiles a unit is built with, and the one the package's own tools
choose.

``vexilor.NES`` keeps the standard profile as its default. What this
package builds on it -- the ``vexilor`` command (``run``, ``play``), the
learning environments (``NesEnv``, ``NesVectorEnv``, the registered
Gymnasium ids, the Stable-Baselines3, Ray and PettingZoo adapters) -- runs
real games, which depend on the console's own behaviour where the standard
profile simplifies, so they use the hardware profile unless told otherwise.
"""

from __future__ import annotations

ACCURACIES = ("standard", "hardware")
TOOLS_ACCURACY = "hardware"
