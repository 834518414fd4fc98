"""Checks of the arguments a user passes to the Python surface. Each names
the argument, the range or type it takes and the value given, before
anything is built or changed, so that no conversion error of the compiled
module reaches the user."""

from __future__ import annotations

import math
import numbers

import numpy as np

INT64_MIN, INT64_MAX = -(2**63), 2**63 - 1


def shown(value) -> str:
    """The value as a message shows it: its repr, cut short when long."""
    text = repr(value)
    return text if len(text) <= 60 else text[:57] + "..."


def _given(value) -> str:
    if value is None or isinstance(value, (int, float, str, bytes)):
        return shown(value)
    return f"{shown(value)} ({type(value).__name__})"


def _span(low, high) -> str:
    if low is not None and high is not None:
        return f"{low} to {high}"
    if low is not None:
        return f"{low} or more"
    if high is not None:
        return f"{high} or less"
    return ""


def whole(value, name: str, low: int | None = None, high: int | None = None) -> int:
    """*value* as an int in [low, high]: TypeError for anything but a whole
    number (bools too), ValueError outside the range."""
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, (int, np.integer)):
        span = _span(low, high)
        raise TypeError(
            f"{name} must be a whole number{' ' + span if span else ''}, not {_given(value)}"
        )
    value = int(value)
    if (low is not None and value < low) or (high is not None and value > high):
        raise ValueError(f"{name} must be {_span(low, high)}, not {value}")
    return value


def real(value, name: str, low: float, high: float) -> float:
    """*value* as a finite float in [low, high]."""
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a number from {low} to {high}, not {_given(value)}")
    number = float(value)
    if not (math.isfinite(number) and low <= number <= high):
        raise ValueError(f"{name} must lie in [{low}, {high}], not {value!r}")
    return number


def flag(value, name: str) -> bool:
    """True or False (NumPy's bools too); 0 and 1 are taken as they are."""
    if isinstance(value, (bool, np.bool_)):
        return bool(value)
    if isinstance(value, (int, np.integer)) and value in (0, 1):
        return bool(value)
    raise TypeError(f"{name} must be True or False, not {_given(value)}")


def one_of(value, name: str, choices) -> str:
    """One of the strings *choices*."""
    if not isinstance(value, str) or value not in choices:
        listed = ", ".join(repr(c) for c in choices)
        error = ValueError if isinstance(value, str) else TypeError
        raise error(f"{name} must be one of {listed}, not {_given(value)}")
    return value
