import sys
from pathlib import Path

# The end-to-end harness starts the server under test.
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "httpd"))
