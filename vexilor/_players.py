"""Two controllers on one environment: the joint action split in two."""

from __future__ import annotations

import operator

import numpy as np

from vexilor.inputscript import BUTTONS


def split_action(env, action) -> tuple[int, int]:
    """(controller 1's action as the step core takes it, controller 2's
    buttons as a bit mask) of a two-player action."""
    count = len(BUTTONS)
    masks = env.action_buttons
    if masks is None:
        buttons = np.asarray(action)
        if buttons.shape != (2 * count,) or not np.isin(buttons, (0, 1)).all():
            raise ValueError(
                f"action: MultiBinary(16) takes 16 zeros and ones, controller 1's "
                f"{', '.join(BUTTONS)} then controller 2's; not {action!r}"
            )
        bits = buttons.astype(np.int64) << np.tile(np.arange(count), 2)
        return int(bits[:count].sum()), int(bits[count:].sum())
    pair = np.asarray(action)
    n = len(masks)
    if pair.shape != (2,) or not np.issubdtype(pair.dtype, np.integer):
        raise ValueError(
            f"action: a pair of whole numbers below {n}, one a controller; not {action!r}"
        )
    first, second = (operator.index(v) for v in pair)
    for which, value in (("first", first), ("second", second)):
        if not 0 <= value < n:
            raise ValueError(f"action: the {which} controller's action must be 0 to {n - 1}")
    return first, masks[second]
