"""What the benchmark scripts share: rowprobe's duration text, its config file and the
directory a run starts in, its report."""
import contextlib
import os
import re
import tempfile

_UNITS = {"h": 3600e9, "m": 60e9, "s": 1e9, "ms": 1e6, "\u00b5s": 1e3, "ns": 1}


def parse_duration(text):
    """Nanoseconds of a duration text such as 1m2.5s or 850\u00b5s."""
    return sum(float(n) * _UNITS[u] for n, u in re.findall(r"([0-9.]+)(h|ms|m|\u00b5s|ns|s)", text))


def config_yaml(port, query, database="rowprobe_test", level="READ UNCOMMITTED"):
    """A config.yaml for the benchmark account on this machine's test server."""
    q = query.replace("\\", "\\\\").replace('"', '\\"')
    return (f'db_type: "mysql"\nserver: "127.0.0.1"\nport: {port}\nuser: "rp"\n'
            f'password: "rp-secret"\ndatabase: "{database}"\nquery: "{q}"\n'
            f'isolation_level: "{level}"\n')


@contextlib.contextmanager
def probe_dir(port, query, database="rowprobe_test"):
    """A temporary directory holding a config.yaml for one run; removed afterwards."""
    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, "config.yaml"), "w") as f:
            f.write(config_yaml(port, query, database))
        yield d


def report_fields(stdout):
    """The report's "label: value" lines as a dict."""
    return dict(line.split(": ", 1) for line in stdout.splitlines() if ": " in line)
