// Other files of evapo/ are not checked for method literals: not reported.
double Evaporate(int etpMethod, double demand)
{
    return etpMethod != 2 ? demand : 0.0;
}
