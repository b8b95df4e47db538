import os
import subprocess

import pytest

import veridan


@pytest.fixture
def home(tmp_path):
    """A fresh install folder for the library's and the program's settings."""
    d = tmp_path / "home"
    d.mkdir()
    return d


@pytest.fixture(autouse=True)
def hardware_afterwards():
    """Every test leaves the process as it found it: no simulator selected."""
    yield
    veridan.simulator(None)


@pytest.fixture
def cli(home):
    """veridan-cli of this build, with its own install folder."""
    exe = os.environ.get("VERIDAN_TEST_CLI")
    if not exe:
        pytest.skip("VERIDAN_TEST_CLI is not set")

    def run(*args):
        env = dict(os.environ, VERIDAN_HOME=str(home))
        for name in ("KVD_SIM", "KVD_SIM_DEVICES", "KVD_SIM_FAULT", "KVD_SIM_SAMPLE"):
            env.pop(name, None)
        r = subprocess.run([exe, *map(str, args)], env=env, capture_output=True, text=True,
                           timeout=120)
        assert r.returncode == 0, r.stderr
        return r.stdout

    return run
