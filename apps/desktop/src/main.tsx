import "./styles.css";

// The page's own header paints first; the interface comes as a second
// script, fetched once that frame is on screen.
requestAnimationFrame(() => setTimeout(() => void import("./start")));
