"""The pygame window that shows the console's picture: ``vexilor play`` and
the learning environments' "human" render mode both open it. pygame is
imported when a window opens, so the library does not need it otherwise."""

from __future__ import annotations

import importlib
import os
import sys

WIDTH, HEIGHT = 256, 240


class WindowError(RuntimeError):
    """No window can open here: no display, no pygame, or pygame refused."""


def display_problem():
    """Why no window can open here, or None."""
    if os.environ.get("SDL_VIDEODRIVER"):
        return None
    if sys.platform.startswith("linux") and not (
        os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY")
    ):
        return "no display: neither DISPLAY nor WAYLAND_DISPLAY is set"
    return None


def import_pygame(purpose: str):
    """pygame, or WindowError naming the package to install."""
    os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")
    try:
        return importlib.import_module("pygame")
    except ImportError:
        raise WindowError(
            f"the {purpose} window needs pygame: install it with python3 -m pip install pygame"
        ) from None


class Window:
    """A pygame window that shows the console's picture *scale* times its
    size.

    Raises WindowError when no window can open here (no display, no pygame).
    """

    def __init__(self, scale: int = 3, purpose: str = "play"):
        if scale < 1:
            raise WindowError("the window scale needs a positive whole number")
        problem = display_problem()
        if problem:
            raise WindowError(f"{problem}, so {purpose} cannot open a window")
        self.pygame = pygame = import_pygame(purpose)
        try:
            pygame.display.init()
            self.screen = pygame.display.set_mode((WIDTH * scale, HEIGHT * scale))
        except pygame.error as e:
            pygame.quit()
            raise WindowError(f"cannot open a window ({e}), so {purpose} cannot run here") from None

    def show(self, picture, overlay=None):
        """Draws a (240, 256, 3) RGB picture scaled to the window, then
        *overlay(pygame, screen)* over it, if given."""
        pygame = self.pygame
        frame_surface = pygame.image.frombuffer(picture.tobytes(), (WIDTH, HEIGHT), "RGB")
        self.screen.blit(pygame.transform.scale(frame_surface, self.screen.get_size()), (0, 0))
        if overlay is not None:
            overlay(pygame, self.screen)
        pygame.display.flip()

    def close(self):
        self.pygame.quit()
