"""python -m vexilor.cli: the same as the vexilor command."""

import sys

from vexilor.cli import main

sys.exit(main())
